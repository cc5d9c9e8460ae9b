; SPDX-License-Identifier: MIT
; The style of the classic 8080 exercisers (M80 and MAC): tabs, lower case, a table made by macros that
; pad each entry with DS to a fixed size and check its length with IF, messages padded with dots.
	.8080
	aseg
	org	100h
bdos	equ	5
tentry	macro	op,val
	local	lab
lab:	db	op
	ds	lab+4-$,0
	dw	val
	if	$-lab ne 6
	error	'missing parameter'
	endif
	endm
tmsg	macro	msg
	local	lab
lab:	db	msg
	ds	lab+8-$,'.'
	db	'$'
	endm
begin:	lxi	d,msg1
	mvi	c,9
	call	bdos
	lxi	h,tests
	ret
tests:	tentry	<0edh,042h>,1234h
	tentry	9,0abcdh
msg1:	tmsg	'ok'
	tmsg	'a,<b>'
	end	begin
