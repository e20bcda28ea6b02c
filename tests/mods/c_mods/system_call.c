/* A mod whose code makes a system call: live translation can, a library compiled ahead of time cannot. */
void mod_system_call(void) {
    __asm__ volatile("syscall");
}
