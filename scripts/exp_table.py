#!/usr/bin/env python3
# Prints the 2^(k/128) table of the vector exp (src/expression/BlockExp.cpp): for k = 0..127
# the pair (tail, head - k*2^45) as 64-bit patterns, where head is 2^(k/128) rounded to a
# double and tail the relative error of head, 2^(k/128) = head * (1 + tail), rounded too.
# Computed in 80-digit decimal arithmetic, so both roundings are exact.
import struct
from decimal import Decimal, getcontext

getcontext().prec = 80
LN2 = Decimal(2).ln()


def bits(value):
    return struct.unpack('<Q', struct.pack('<d', value))[0]


for k in range(128):
    exact = (LN2 * k / 128).exp()
    head = float(exact)  # correctly rounded: Python converts through the decimal digits
    tail = float((exact - Decimal(head)) / Decimal(head))
    print('    0x%016x, 0x%016x,' % (bits(tail), (bits(head) - (k << 45)) % 2**64))
