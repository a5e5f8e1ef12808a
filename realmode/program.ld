/* The DOS program's layout. Code has a segment of its own, at offset 0.
   Constants, data, zeroed data, the buffer block and the stack share the data
   segment, which starts at offset 0 right after the code and spans 64 KB. The
   flat output begins with a 16-byte record of the layout, which the MZ writer
   turns into the header; it is not part of the program. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(program_entry)

STACK_BYTES = 3072;
STACK_TOP = 0xFFFC;

SECTIONS
{
  .layout 0 : AT(0)
  {
    BYTE(0x53) BYTE(0x46) BYTE(0x58) BYTE(0x4C)
    SHORT(__code_bytes)
    SHORT(__data_image_bytes)
    SHORT(__buffer_start)
    SHORT(__buffer_end)
    SHORT(STACK_TOP)
    SHORT(0)
  }

  .text 0 : AT(16)
  {
    KEEP(*(.text.entry))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);

  .data 0 : AT(16 + __code_bytes)
  {
    *(.rodata .rodata.*)
    KEEP(*(.program_mark))
    *(.data .data.*)
    /* Constructors would never run: there must be none. */
    __init_array_start = .;
    *(.init_array .init_array.* .ctors .ctors.*)
    __init_array_end = .;
    . = ALIGN(2);
  }
  __data_image_bytes = SIZEOF(.data);

  .bss __data_image_bytes (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }

  __buffer_start = ALIGN(__bss_end, 16);
  __buffer_end = 0x10000 - STACK_BYTES;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.debug*) }

  ASSERT(__init_array_end == __init_array_start, "static objects with constructors are not supported")
  ASSERT(__buffer_start <= __buffer_end, "data does not leave room for the buffer block")
  ASSERT(__code_bytes <= 0xFFF0, "code exceeds one segment")
}
