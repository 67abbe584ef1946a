# A small Vastro PowerPC program: sums a table of words and counts the bytes
# of a greeting, then calls the system's print routine with them.

	.text
	.globl	main
	.type	main,@function
main:
	mflr	0
	stwu	1,-16(1)
	stw	0,20(1)
	lis	3,table@ha
	addi	3,3,table@l
	li	4,count
	bl	sum_words
	mr	31,3
	lis	3,greeting@ha
	addi	3,3,greeting@l
	bl	string_length
	mr	4,3
	lis	3,greeting@ha
	addi	3,3,greeting@l
	bl	print
	mr	3,31
	lwz	0,20(1)
	mtlr	0
	addi	1,1,16
	blr
	.size	main,.-main

# r3: address of the words, r4: how many; returns their sum in r3.
	.type	sum_words,@function
sum_words:
	li	5,0
	cmpwi	4,0
	beq	2f
	mtctr	4
1:	lwz	6,0(3)
	add	5,5,6
	addi	3,3,4
	bdnz	1b
2:	mr	3,5
	blr
	.size	sum_words,.-sum_words

# r3: a zero-terminated string; returns its length in r3.
	.type	string_length,@function
string_length:
	mr	4,3
1:	lbz	5,0(4)
	cmpwi	5,0
	addi	4,4,1
	bne	1b
	subf	3,3,4
	addi	3,3,-1
	blr
	.size	string_length,.-string_length

	.data
	.align	2
	.type	table,@object
table:
	.4byte	3, 1, 4, 1, 5, 9, 2, 6
	.size	table,.-table
count = (.-table)/4
greeting:
	.asciz	"Hello from Vastro"

	.comm	scratch,64,8
