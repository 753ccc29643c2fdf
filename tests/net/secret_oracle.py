# Independent reader and writer of protected secrets with python3-cryptography:
# "open KEYFILE HEX" prints the plain bytes as hex (or "refused");
# "seal KEYFILE PLAINHEX" prints a protected text made with a fresh nonce.
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

AD = b"DODavadi\x01"


def main():
    mode, key_file, text = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(key_file, "rb") as f:
        key = f.read()
    cipher = ChaCha20Poly1305(key)
    if mode == "open":
        blob = bytes.fromhex(text)
        if blob[0] != 1:
            print("refused")
            return
        try:
            print(cipher.decrypt(blob[1:13], blob[13:], AD).hex())
        except InvalidTag:
            print("refused")
    else:
        nonce = os.urandom(12)
        print((b"\x01" + nonce + cipher.encrypt(nonce, bytes.fromhex(text), AD)).hex())


main()
