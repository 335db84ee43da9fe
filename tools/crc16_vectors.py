#!/usr/bin/python3
# Writes the CRC-16/AUG-CCITT values the crc16 test compares the shift-in
# CCITT checksum with: input i is i bytes, byte k = (k * 37 + i) & 0xFF.
# Needs Debian's python3-crcmod (run with /usr/bin/python3).
import crcmod.predefined
import sys

f = crcmod.predefined.mkCrcFun('crc-aug-ccitt')
out = []
for i in range(64):
    data = bytes((k * 37 + i) & 0xFF for k in range(i))
    out.append('0x%04X,' % f(data))
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
