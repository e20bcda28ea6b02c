/* A game of two functions for the mod tests: one that mods hook, one that a mod replaces. */
int game_hooked(int x) {
    return x * 2;
}

int game_replaced(int x) {
    return x + 1;
}
