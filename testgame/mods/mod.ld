/* Test mods are linked at one address; the mod loader places their sections wherever it likes. */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)

SECTIONS
{
    . = LOAD_ADDRESS;
    .text : { *(.text .text.*) }
    .rodata : ALIGN(16) { *(.rodata .rodata.*) }
    .data : ALIGN(16) { *(.data .data.*) *(.sdata .sdata.*) }
    .bss (NOLOAD) : ALIGN(16) { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*) *(.mdebug.*) }
}
