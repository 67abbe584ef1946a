# The print routine the sample calls, so that the demo can link a whole
# program: it only returns.

	.text
	.globl	print
	.type	print,@function
print:
	blr
	.size	print,.-print
