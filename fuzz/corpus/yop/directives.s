	.section .rodata,"a"
	.macro pair a,b=2
	.long \a, \b
	.endm
	pair 1
	.irp r,3,4
	li \r,\r
	.endr
	.rept 2
	nop
	.endr
	.ifdef sym
	.err
	.else
	.byte 1, 'a', "b"
	.endif
	.set sym, 4 * (2 + 3)
	.align 3
	.fill 3, 2, 0x1234
	.string "hi\n"
	.stabs "int:t1=r1;0;127;",128,0,0,0
	.comm c, 8, 4
	.lcomm l, 4
	.globl g
g:	lwz 3, g@l(4)
	bl g
1:	b 1b
