"""Checks the decoder and the player's capture against independent decoders.

sox encodes test signals as WAVE IMA ADPCM; each WAVE block is repacked into
a KRSD block (the WAVE block's first sample is its header, so it is dropped
from sox's decode), and our decode must equal sox's sample for sample, for
mono and stereo signals that reach both clamps. Random blocks are checked
against audioop (which reads the high nibble first). The same sounds played
through the player into a capture, whole and in segments, must give sox's
decode at unity gain, in a canonical WAVE file of the right length.

usage: ima_oracle.py SOUND_DUMP KRSOUND WORK_DIR
"""
import array
import math
import random
import struct
import subprocess
import sys
import wave
import warnings
from pathlib import Path

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

DUMP, KRSOUND, WORK = sys.argv[1], sys.argv[2], Path(sys.argv[3])
WORK.mkdir(parents=True, exist_ok=True)
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def krsd(channels, frames, per_block, blocks, loop=0):
    head = b"KRSD" + bytes([1, 1, channels, 0])
    head += struct.pack("<IQIQII", 48000, frames, per_block, loop, 0, 0)
    return head + b"".join(blocks)


def decode(data, name):
    src, raw = WORK / (name + ".krsd"), WORK / (name + ".raw")
    src.write_bytes(data)
    subprocess.run([DUMP, str(src), str(raw)], check=True)
    return array.array("h", raw.read_bytes())


def chunks(path):
    data = Path(path).read_bytes()
    at, found = 12, {}
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        found.setdefault(cid, data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    return found


def test_signal(path, channels, seconds=2):
    rnd = random.Random(channels)
    frames = []
    for i in range(48000 * seconds):
        t = i / 48000
        for c in range(channels):
            square = 32767 if int(t * (110 + 55 * c) * 2) % 2 else -32768
            v = square if (i // 9000) % 3 == 0 else int(26000 * ((t * 440 * (c + 1)) % 1 - 0.5) * 2)
            v += rnd.randint(-3000, 3000)
            frames.append(max(-32768, min(32767, v)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(array.array("h", frames).tobytes())


def repack(ima_path, channels):
    """WAVE IMA ADPCM blocks as KRSD blocks; also the frames per block."""
    c = chunks(ima_path)
    align = struct.unpack_from("<H", c[b"fmt "], 12)[0]
    per_wave = struct.unpack_from("<H", c[b"fmt "], 18)[0]
    total = struct.unpack_from("<I", c[b"fact"], 0)[0]
    data = c[b"data"]
    nblocks = -(-total // per_wave)
    blocks = []
    for b in range(nblocks):
        raw = data[b * align:(b + 1) * align]
        n = min(per_wave, total - b * per_wave) - 1
        heads = raw[:4 * channels]
        body = raw[4 * channels:]
        if channels == 1:
            blocks.append(heads + body[:(n + 1) // 2])
            continue
        left, right = [], []
        for g in range(0, len(body), 8):
            for byte in body[g:g + 4]:
                left += [byte & 15, byte >> 4]
            for byte in body[g + 4:g + 8]:
                right += [byte & 15, byte >> 4]
        blocks.append(heads + bytes(left[i] | right[i] << 4 for i in range(n)))
    return per_wave - 1, total - nblocks, blocks, per_wave


def sox_reference(ima_path, channels, per_wave, total):
    """sox's decode without each block's header sample, cut where the sound ends."""
    raw = WORK / "sox.raw"
    subprocess.run(["sox", "-D", str(ima_path), "-t", "raw", "-e", "signed", "-b", "16", str(raw)],
                   check=True)
    s = array.array("h", raw.read_bytes())
    return array.array("h", [s[f * channels + c] for f in range(total) if f % per_wave
                             for c in range(channels)])


def sox_cases():
    refs = {}
    for channels in (1, 2):
        name = "sig%d" % channels
        src, ima = WORK / (name + ".wav"), WORK / (name + "_ima.wav")
        test_signal(src, channels)
        subprocess.run(["sox", "-D", str(src), "-e", "ima-adpcm", str(ima)], check=True)
        per_block, frames, blocks, per_wave = repack(ima, channels)
        total = frames + len(blocks)
        data = krsd(channels, frames, per_block, blocks)
        (WORK / (name + ".krsd")).write_bytes(data)
        ref = sox_reference(ima, channels, per_wave, total)
        ours = decode(data, name)
        check(len(ref) == frames * channels, "%s: sox gives %d frames" % (name, len(ref) // channels))
        check(ours == ref, "%s: decode equals sox" % name)
        check(max(ref) == 32767 and min(ref) == -32768, "%s reaches both clamps" % name)
        refs[channels] = ref
    return refs


def audioop_block(head, codes, channels, n):
    """Reference decode of one block: audioop per channel, high nibble first."""
    out = []
    for c in range(channels):
        pred, index = struct.unpack_from("<hB", head, 4 * c)
        nib = codes[c::channels] if channels == 2 else codes
        nib = nib + [0] * (len(nib) % 2)
        packed = bytes(nib[i] << 4 | nib[i + 1] for i in range(0, len(nib), 2))
        out.append(array.array("h", audioop.adpcm2lin(packed, 2, (pred, min(index, 88)))[0])[:n])
    return [out[c][i] for i in range(n) for c in range(channels)]


def random_blocks():
    rnd = random.Random(39)
    for case in range(40):
        channels = 1 + case % 2
        per_block = rnd.choice([16, 17, 101, 504, 8192])
        nblocks = rnd.randint(1, 4)
        frames = (nblocks - 1) * per_block + rnd.randrange(1, per_block + 1, 2)  # odd last block
        blocks, ref = [], []
        for b in range(nblocks):
            n = min(per_block, frames - b * per_block)
            head = b""
            for c in range(channels):
                pred = rnd.choice([-32768, 32767, 0, rnd.randint(-32768, 32767)])
                index = rnd.choice([0, 88, 200, rnd.randint(0, 88)])
                head += struct.pack("<hBB", pred, index, 0)
            codes = [rnd.randrange(16) for _ in range(n * channels)]
            if channels == 1:
                body = bytes((codes[i] | (codes[i + 1] << 4 if i + 1 < n else 0)) for i in range(0, n, 2))
            else:
                body = bytes(codes[2 * i] | codes[2 * i + 1] << 4 for i in range(n))
            blocks.append(head + body)
            ref += audioop_block(head, codes, channels, n)
        ours = decode(krsd(channels, frames, per_block, blocks), "random%d" % case)
        check(list(ours) == ref, "random case %d (%d ch, F %d, %d frames)" % (case, channels, per_block, frames))


def capture_cases(refs):
    pack = WORK / "oracle.pack"
    subprocess.run([KRSOUND, "pack", str(pack), "sound/mono=%s" % (WORK / "sig1.krsd"),
                    "sound/stereo=%s" % (WORK / "sig2.krsd"), "--segment", "7",
                    "sound/long=%s" % (WORK / "sig2.krsd"), "--segment", "0", "--block", "1000",
                    "sound/wave=%s" % (WORK / "sig2.wav")], check=True)
    for name, channels in (("mono", 1), ("stereo", 2), ("long", 2)):
        out = WORK / ("capture_%s.wav" % name)
        run = subprocess.run([KRSOUND, "play", str(pack), name, str(out), "--seconds", "2.5"],
                             check=True, capture_output=True, text=True)
        head = out.read_bytes()[:44]
        check(struct.unpack_from("<I", head, 4)[0] == 480036 and struct.unpack_from("<I", head, 40)[0] == 480000,
              "%s: RIFF and data sizes" % name)
        soxi = subprocess.run(["soxi", "-s", str(out)], capture_output=True, text=True).stdout.strip()
        check(soxi == "120000", "%s: soxi counts %s samples" % (name, soxi))
        with wave.open(str(out)) as w:
            check((w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (2, 2, 48000, 120000),
                  "%s: wave module reads the format" % name)
            got = array.array("h", w.readframes(120000))
        ref = refs[channels]
        frames = len(ref) // channels
        want = array.array("h", [ref[f * channels + (c if channels == 2 else 0)] for f in range(frames) for c in (0, 1)])
        check(got[:len(want)] == want, "%s: the capture equals sox's decode" % name)
        check(not any(got[len(want):]), "%s: silence after the sound" % name)
        if name == "long":
            segments = int(run.stdout.split("at most ")[1].split()[0])
            check(0 < segments <= 3, "long: %d segments in memory at most" % segments)


def samples(path):
    with wave.open(str(path)) as w:
        return array.array("h", w.readframes(w.getnframes()))


def snr_db(src, got):
    noise = sum((a - b) ** 2 for a, b in zip(src, got))
    return 10 * math.log10(sum(x * x for x in src) / max(noise, 1))


def encoder_case():
    """A WAVE file packed by our encoder plays back at least as close to its
    source as sox's own IMA encoding of it (the signal jumps full scale, so
    neither is close)."""
    out, sox_out = WORK / "capture_wave.wav", WORK / "sox_decoded.wav"
    subprocess.run([KRSOUND, "play", str(WORK / "oracle.pack"), "wave", str(out), "--seconds", "2"],
                   check=True, capture_output=True)
    subprocess.run(["sox", "-D", str(WORK / "sig2_ima.wav"), "-b", "16", "-e", "signed", str(sox_out)],
                   check=True)
    src = samples(WORK / "sig2.wav")
    got, theirs = samples(out), samples(sox_out)
    ours, sox = snr_db(src, got), snr_db(src, theirs)
    check(len(got) == len(src) and ours >= sox - 0.5,
          "encoder: %.1f dB signal to noise, sox %.1f dB" % (ours, sox))


refs = sox_cases()
random_blocks()
capture_cases(refs)
encoder_case()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
