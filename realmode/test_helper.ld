/* The resident test helper: a .COM program, one segment from its prefix on. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(helper_entry)

SECTIONS
{
  .text 0x100 :
  {
    KEEP(*(.text.entry))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    __init_array_start = .;
    *(.init_array .init_array.* .ctors .ctors.*)
    __init_array_end = .;
  }
  .bss (NOLOAD) : ALIGN(4)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }
  __stack_top = ALIGN(__bss_end, 16) + 1024;
  __resident_end = __stack_top;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*) }
  ASSERT(__init_array_end == __init_array_start, "static objects with constructors are not supported")
  ASSERT(__resident_end <= 0xFF00, "the helper does not fit its segment")
}
