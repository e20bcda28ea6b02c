/* A mod that keeps an import's address in a word: the loader can only bind calls to imports. */
extern int imported_function(int x);

int (*const kept)(int) = imported_function;
