#!/usr/bin/env python3
"""Vectors for the archive cipher's own 32-byte key expansion, computed from
its description alone (S-box from the field inverse and the affine map, AES
rounds written out), so the C++ tests compare against a second writing.
Prints the 15 round keys and the encryption of the FIPS-197 plaintext under
the FIPS-197 AES-256 example key."""


def xtime(a):
    a <<= 1
    return (a ^ 0x11B) & 0xFF if a & 0x100 else a


def mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = xtime(a)
        b >>= 1
    return r


def sbox():
    box = []
    for x in range(256):
        inv = next((y for y in range(1, 256) if mul(x, y) == 1), 0) if x else 0
        s = inv
        for i in range(1, 5):
            s ^= ((inv << i) | (inv >> (8 - i))) & 0xFF
        box.append(s ^ 0x63)
    return box


S = sbox()


def sub_word(w):
    return [S[b] for b in w]


def rot_word(w):
    return w[1:] + w[:1]


def xor(a, b):
    return [x ^ y for x, y in zip(a, b)]


def expand_variant(key):
    words = [list(key[4 * i:4 * i + 4]) for i in range(8)]
    k = [w[:] for w in words]
    rcon = 1
    while len(words) < 60:
        k[0] = xor(xor(k[0], sub_word(rot_word(k[7]))), [rcon, 0, 0, 0])
        for j in range(1, 8):
            k[j] = xor(k[j], k[j - 1])
        k[4] = xor(k[4], sub_word(k[3]))
        for j in range(5, 8):
            k[j] = xor(k[j], k[j - 1])
        words += [w[:] for w in k]
        rcon = xtime(rcon)
    return words[:60]


def encrypt(block, words, rounds):
    st = list(block)

    def add(r):
        for c in range(4):
            for i in range(4):
                st[4 * c + i] ^= words[4 * r + c][i]

    add(0)
    for r in range(1, rounds + 1):
        st[:] = [S[b] for b in st]
        st[:] = [st[(4 * (c + i) + i) % 16] for c in range(4) for i in range(4)]
        if r != rounds:
            out = []
            for c in range(4):
                a = st[4 * c:4 * c + 4]
                out += [mul(a[0], 2) ^ mul(a[1], 3) ^ a[2] ^ a[3],
                        a[0] ^ mul(a[1], 2) ^ mul(a[2], 3) ^ a[3],
                        a[0] ^ a[1] ^ mul(a[2], 2) ^ mul(a[3], 3),
                        mul(a[0], 3) ^ a[1] ^ a[2] ^ mul(a[3], 2)]
            st[:] = out
        add(r)
    return bytes(st)


if __name__ == "__main__":
    key = bytes(range(32))
    words = expand_variant(key)
    for r in range(15):
        print("round key %2d: %s" % (r, bytes(sum(words[4 * r:4 * r + 4], [])).hex()))
    plain = bytes.fromhex("00112233445566778899aabbccddeeff")
    print("cipher text  :", encrypt(plain, words, 14).hex())
