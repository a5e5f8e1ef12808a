// Entry of the DOS program. DOS enters with DS = ES = the program's prefix and
// SS:SP at the top of the data segment (both set by the MZ header). The C++
// code addresses everything through DS, ES and SS, so all three become the
// data segment; it also works with 32-bit registers, so the upper half of ESP
// must be zero. Zeroed data lies beyond what DOS loads and is cleared here.
asm(R"(
        .code16
        .pushsection .text.entry, "ax"
        .globl  program_entry
program_entry:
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
