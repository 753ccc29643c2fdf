"""Fixture servers end with what started them.

end_with_parent(): the calling process gets SIGTERM when its parent ends
(Linux's parent-death signal), also when the parent was killed outright and
never stopped it; a parent gone already ends it at once.
ends_with_us: a preexec_fn for subprocess.Popen that gives the started program
the same tie to the process starting it.
"""
import ctypes
import os
import signal

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def ends_with_us():
    _libc.prctl(_PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)


def end_with_parent():
    parent = os.getppid()
    ends_with_us()
    if os.getppid() != parent:
        os.kill(os.getpid(), signal.SIGTERM)
