# Prints, for every output length 1..64 and key length 0..64, the hashlib
# BLAKE2b digests of the messages the hash suite builds, concatenated in hex.
import hashlib

LENGTHS = [0, 1, 127, 128, 129, 255, 256, 1000]

def message(n):
    return bytes((i * 31 + n * 7 + 3) & 255 for i in range(n))

def key(k):
    return bytes((j * 17 + k + 101) & 255 for j in range(k))

messages = [message(n) for n in LENGTHS]
for out in range(1, 65):
    for k in range(0, 65):
        kb = key(k)
        digests = b"".join(hashlib.blake2b(m, digest_size=out, key=kb).digest() for m in messages)
        print(out, k, digests.hex())
