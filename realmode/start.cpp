// Entry of the DOS program. DOS enters with DS = ES = the program's prefix and
// SS:SP at the top of the data segment (both set by the MZ header).
//
// The program's code uses 32-bit registers, so the processor is checked
// first, in code the assembler holds to the 8086's instructions: bits 12 to
// 15 of FLAGS cannot be cleared on an 8086, 8088 or 186, and cannot be set on
// a 286 in real mode. A 386 can set them, or at least the nested-task bit
// when it runs DOS in virtual-8086 mode. An older processor gets one line and
// exit status 1 before anything else has happened.
//
// Then the C++ code addresses everything through DS, ES and SS, so all three
// become the data segment, and the upper half of ESP must be zero. Zeroed
// data lies beyond what DOS loads and is cleared here.
asm(R"(
        .pushsection .text.entry, "ax"
        .code16
        .arch   i8086
        .globl  program_entry
program_entry:
        pushf
        popw    %cx
        movw    %cx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lneeds_386
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %cx
        popf
        testw   $0x7000, %ax
        jnz     .Lis_386
.Lneeds_386:
        pushw   %cs
        popw    %ds
        movw    $.Lneeds_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
.Lneeds_386_text:
        .ascii  "\r\nRequires a 386 or later processor\r\n$"
        .arch   default

.Lis_386:
        movw    %ds, %bx
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, program_prefix_segment
        calll   program_main
        movw    $0x4C01, %ax
        int     $0x21
        .popsection
        .code16gcc
)");
