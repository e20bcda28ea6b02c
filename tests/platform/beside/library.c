/* A library that needs the one beside it (beside_needed_value) and names it only by its file name. */
int beside_needed_value(void);

__attribute__((visibility("default"))) int beside_library_value(void) {
    return beside_needed_value() + 1;
}
