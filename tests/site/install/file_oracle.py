"""file_oracle.py FILE...: for each file one line "<digest hex> <size> <mtime>",
the update digest by hashlib and the stamp time by os.stat (100 ns since 1601)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import krup  # noqa: E402

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    st = os.stat(path)
    print(krup.file_digest(data).hex(), st.st_size, st.st_mtime_ns // 100 + 11644473600 * 10**7)
