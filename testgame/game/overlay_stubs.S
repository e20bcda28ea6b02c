/* The game's overlay-call stubs (testgame/overlays.h): "syscall N" with the entry's offset loaded into t0
 * behind it, the two words the game layer's dispatcher decodes, then the return the translated stub never
 * reaches (the system call returns from it). Arguments and results pass through in the registers. */
    .set noreorder
    .set nomacro
    .text

    .macro overlay_stub name, number, entry
    .globl \name
    .type \name, @function
\name:
    syscall \number
    addi $t0, $zero, 4 * \entry
    jr $ra
    nop
    .size \name, . - \name
    .endm

    overlay_stub overlay_call_205_1, 205, 1
    overlay_stub overlay_call_208_0, 208, 0
    overlay_stub overlay_call_300_0, 300, 0
    overlay_stub overlay_call_301_0, 301, 0
    overlay_stub overlay_call_302_0, 302, 0
    overlay_stub overlay_call_303_0, 303, 0
    overlay_stub overlay_call_304_0, 304, 0
    overlay_stub overlay_call_305_0, 305, 0
    overlay_stub overlay_call_306_0, 306, 0
    overlay_stub overlay_call_307_0, 307, 0
    overlay_stub overlay_call_307_1, 307, 1
    overlay_stub overlay_call_308_0, 308, 0
    overlay_stub overlay_call_308_1, 308, 1
    overlay_stub overlay_call_539_0, 539, 0
    overlay_stub overlay_call_698_0, 698, 0
    overlay_stub overlay_call_781_3, 781, 3
    overlay_stub overlay_call_783_0, 783, 0
    overlay_stub overlay_call_785_1, 785, 1
    overlay_stub overlay_call_837_3, 837, 3
