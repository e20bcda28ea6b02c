/* The road's driver for the system emulator, beside the test game's layout: the renamed sections of the
 * driver's objects, at addresses the game's script leaves free. */
SECTIONS
{
    .harness.reference.80097978 0x80097978 : { KEEP(*(.harness.reference.80097978)) }
    .harness.reference.80097990 0x80097990 : { KEEP(*(.harness.reference.80097990)) }
    .harness.reference.800979D8 0x800979D8 : { KEEP(*(.harness.reference.800979D8)) }
    .harness 0x80700000 : {
        *(.harness.text .harness.text.*)
        *(.harness.rodata .harness.rodata.*)
        *(.harness.data .harness.data.* .harness.sdata .harness.sdata.*)
        *(.harness.bss .harness.bss.* .harness.sbss .harness.sbss.*)
        *(.harness.*)
    }
}
