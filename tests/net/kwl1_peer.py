#!/usr/bin/python3
# An independent KWL1 peer for the transport tests, on python3-cryptography and
# hashlib. It reads commands, one a line, from the file named on the command
# line and prints one answer line per command:
#   secrets CLIENT SERVER_STATIC SERVER_EPHEMERAL CONSTANT  (hex secrets, decimal constant)
#       -> "hello HEX", "reply HEX", "static HEX" (the server's public key), "keys HEX"
#   seal SIDE COUNTER FLAG DELTA MESSAGES   (SIDE client or server; FLAG 0 plain,
#       1 with this peer's own LZ form, other values written as they are with a plain body)
#       -> "sealed HEX"
#   open SIDE COUNTER FRAME -> "opened FLAG DELTA MESSAGES" or "failed"
import hashlib
import sys

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives import serialization

RAW = serialization.Encoding.Raw, serialization.PublicFormat.Raw


def public(secret):
    return X25519PrivateKey.from_private_bytes(secret).public_key().public_bytes(*RAW)


def shared(secret, peer):
    return X25519PrivateKey.from_private_bytes(secret).exchange(X25519PublicKey.from_public_bytes(peer))


def leb(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | 0x80 if n else b)
        if not n:
            return bytes(out)


def read_leb(data, pos):
    value, shift = 0, 0
    for i in range(10):
        if pos >= len(data):
            raise ValueError("cut short")
        b = data[pos]
        pos += 1
        if i == 9 and b > 1:
            raise ValueError("overlong")
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos
    raise ValueError("overlong")


def lz_pack(x):
    # Runs of one repeated byte become matches at distance 1, the rest literals.
    out = bytearray(leb(len(x)))
    i, literal = 0, bytearray()

    def flush():
        for k in range(0, len(literal), 128):
            run = literal[k:k + 128]
            out.append(len(run) - 1)
            out.extend(run)
        literal.clear()

    while i < len(x):
        run = 1
        while i + run < len(x) and x[i + run] == x[i] and run < 129 + 1:
            run += 1
        if run >= 5:
            literal.append(x[i])
            flush()
            length = run - 1
            out.append(0x80 | (length - 3))
            out.extend((1).to_bytes(2, "little"))
            i += run
        else:
            literal.append(x[i])
            i += 1
    flush()
    return bytes(out)


def lz_unpack(data, limit):
    n, pos = read_leb(data, 0)
    if n > limit:
        raise ValueError("too large")
    out = bytearray()
    while len(out) < n:
        t = data[pos]
        pos += 1
        if t < 0x80:
            out.extend(data[pos:pos + t + 1])
            pos += t + 1
            continue
        if t == 0xFF:
            extra, pos = read_leb(data, pos)
            length = extra + 130
        else:
            length = (t & 0x7F) + 3
        distance = int.from_bytes(data[pos:pos + 2], "little")
        pos += 2
        if distance == 0 or distance > len(out):
            raise ValueError("bad distance")
        for _ in range(length):
            out.append(out[-distance])
    if len(out) != n or pos != len(data):
        raise ValueError("bad size")
    return bytes(out)


def nonce(counter):
    return bytes(4) + counter.to_bytes(8, "little")


class Peer:
    def __init__(self):
        self.keys = None

    def secrets(self, client, static, ephemeral, constant):
        hello = b"KWL1" + (4).to_bytes(2, "little") + constant.to_bytes(8, "little") + public(client)
        reply = public(ephemeral)
        dh1 = shared(client, public(static))
        assert dh1 == shared(static, public(client))
        dh2 = shared(client, reply)
        digest = hashlib.blake2b(b"KWL1 session keys" + hello + reply, key=dh1 + dh2, digest_size=64).digest()
        self.keys = {"client": digest[:32], "server": digest[32:]}
        print("hello", (len(hello).to_bytes(3, "little") + hello).hex())
        print("reply", reply.hex())
        print("static", public(static).hex())
        print("keys", digest.hex())

    def seal(self, side, counter, flag, delta, messages):
        x = leb(delta) + messages
        body = bytes([flag]) + (lz_pack(x) if flag == 1 else x)
        length = (len(body) + 16).to_bytes(3, "little")
        box = ChaCha20Poly1305(self.keys[side]).encrypt(nonce(counter), body, length)
        print("sealed", (length + box).hex())

    def open(self, side, counter, frame):
        try:
            length = frame[:3]
            body = ChaCha20Poly1305(self.keys[side]).decrypt(nonce(counter), frame[3:], length)
            assert int.from_bytes(length, "little") == len(frame) - 3
            x = lz_unpack(body[1:], 4 << 20) if body[0] & 1 else body[1:]
            delta, pos = read_leb(x, 0)
            print("opened", body[0], delta, x[pos:].hex())
        except Exception:
            print("failed")


def main():
    peer = Peer()
    for line in open(sys.argv[1]):
        words = line.split()
        if not words:
            continue
        if words[0] == "secrets":
            peer.secrets(*(bytes.fromhex(w) for w in words[1:4]), int(words[4]))
        elif words[0] == "seal":
            peer.seal(words[1], int(words[2]), int(words[3]), int(words[4]), bytes.fromhex(words[5] if len(words) > 5 else ""))
        elif words[0] == "open":
            peer.open(words[1], int(words[2]), bytes.fromhex(words[3]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
