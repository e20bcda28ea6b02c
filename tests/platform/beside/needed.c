/* A library that another one needs: it lies beside that one and nowhere the loader searches. */
__attribute__((visibility("default"))) int beside_needed_value(void) {
    return 41;
}
