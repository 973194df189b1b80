"""Peak memory of the application for one oversized bridge message.

Starts the real application under WebKitWebDriver on a private desktop, lets
the page post one message whose `args` carry a string of SIZE_MIB MiB
(default 200), and prints the peak resident memory (VmHWM) of the UI process
before and after the call, with the answer the page got. The figure to look
at is the rise of the peak: it is what one such message costs.

    python3 bench/app/big_message.py            # 200 MiB
    SIZE_MIB=50 python3 bench/app/big_message.py
"""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
from harness import AppSession, Desktop  # noqa: E402


def status_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def main():
    size_mib = int(os.environ.get("SIZE_MIB", "200"))
    with Desktop(fail_on_app_warnings=False) as desktop, AppSession(desktop) as app:
        pid = app.app_pids()[0]
        before = status_kib(pid, "VmHWM")
        app._session("POST", "/timeouts", {"script": 600_000})
        answer = app.execute_async(
            "const [mib, done] = arguments;"
            "const text = 'x'.repeat(mib * 1024 * 1024);"
            "window.webkit.messageHandlers.bridge.postMessage({cmd: 'open_terminal_at', args: {path: text}})"
            "  .then(v => done({ok: v}), e => done({error: String(e && e.message).slice(0, 200)}));",
            size_mib, timeout=600)
        after = status_kib(pid, "VmHWM")
        print(f"message of {size_mib} MiB: answer {answer}")
        print(f"UI process peak resident memory (VmHWM): before {before / 1024:.0f} MiB, after {after / 1024:.0f} MiB, "
              f"rise {(after - before) / 1024:.0f} MiB")


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    main()
