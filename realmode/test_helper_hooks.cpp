// Entry and interrupt entries of the resident test helper (a .COM program:
// CS = DS = ES = SS = its prefix). Each interrupt entry saves the caller's
// registers on the caller's stack, copies them to `hook_frame`, runs
// `hook_dispatch` on the helper's own stack, copies the frame back and leaves
// the way the dispatcher chose: on to the previous handler, back with IRET,
// or back with a far return that leaves the flags on the stack (int 26h).
asm(R"(
        .code16
        .pushsection .text.entry, "ax"
        .globl  helper_entry
helper_entry:
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movl    $__stack_top, %esp
        calll   helper_main
        movw    $0x4C01, %ax
        int     $0x21

        .globl  hook_int16, hook_int21, hook_int26, hook_int2f
hook_int16:
        subw    $4, %sp
        pushal
        pushw   %ds
        pushw   %es
        movb    $0, %al
        jmp     hook_common
hook_int21:
        subw    $4, %sp
        pushal
        pushw   %ds
        pushw   %es
        movb    $1, %al
        jmp     hook_common
hook_int26:
        subw    $4, %sp
        pushal
        pushw   %ds
        pushw   %es
        movb    $2, %al
        jmp     hook_common
hook_int2f:
        subw    $4, %sp
        pushal
        pushw   %ds
        pushw   %es
        movb    $3, %al

hook_common:
        movw    %cs, %bx
        movw    %bx, %es
        movb    %al, %es:hook_number
        movw    %ss, %bx
        movw    %bx, %ds
        movw    %sp, %si
        movw    $hook_frame, %di
        movw    $46, %cx
        cld
        rep movsb
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %ss, caller_ss
        movw    %sp, caller_sp
        movw    %bx, %ss
        movl    $__stack_top, %esp
        calll   hook_dispatch
        movw    caller_ss, %ss
        movw    caller_sp, %sp
        movw    %ss, %bx
        movw    %bx, %es
        movw    %sp, %di
        movw    $hook_frame, %si
        movw    $46, %cx
        rep movsb
        cmpb    $1, %al
        je      1f
        cmpb    $2, %al
        je      2f
        popw    %es
        popw    %ds
        popal
        lretw
1:      popw    %es
        popw    %ds
        popal
        addw    $4, %sp
        iretw
2:      popw    %es
        popw    %ds
        popal
        addw    $4, %sp
        pushw   %bp
        movw    %sp, %bp
        pushw   6(%bp)
        popfw
        popw    %bp
        lretw
        .popsection
        .code16gcc
)");
