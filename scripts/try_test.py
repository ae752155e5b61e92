"""scripts/try.sh at isql's prompt, on a terminal of its own. Ctrl-C there
reaches the terminal's foreground processes (the script and isql), never
the peer, which runs in a session of its own:
- where isql goes on after Ctrl-C (here: started with SIGINT ignored, as
  some isql builds and callers have it), the peer goes on too: the next
  statement is answered, and quit then ends both and removes the
  directory;
- where Ctrl-C ends isql (Debian 12's isql does), the script ends with it,
  with exit status 130, and cleans up; the README's first lines and the
  script's header say so.

    python3 scripts/try_test.py BUILD_DIR

Exit status 0 when all holds, 1 with what did not, 77 (skipped) when
isql is missing."""
import os
import pty
import re
import select
import shutil
import signal
import socket
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build")
if shutil.which("isql") is None:
    print("isql is missing: nothing to try")
    sys.exit(77)


class Terminal:
    """try.sh on a pseudo-terminal of its own."""

    def __init__(self, scratch, sigint_ignored):
        env = dict(os.environ, BUILD_DIR=build, TMPDIR=scratch)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if sigint_ignored:
                signal.signal(signal.SIGINT, signal.SIG_IGN)
            os.execvpe("bash", ["bash", os.path.join(root, "scripts", "try.sh")], env)
        self.seen = ""
        self.status = None

    def read_until(self, pattern, seconds):
        """What the terminal shows up to `pattern`; None when it did not come."""
        end = time.monotonic() + seconds
        while True:
            m = re.search(pattern, self.seen)
            if m:
                got, self.seen = self.seen[: m.end()], self.seen[m.end():]
                return got
            left = end - time.monotonic()
            if left <= 0 or not self.drain(left):
                return None

    def drain(self, seconds):
        """Reads what the terminal shows within `seconds`; False at its end."""
        if not select.select([self.fd], [], [], seconds)[0]:
            return True
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            return False
        self.seen += chunk.decode("utf-8", "replace")
        return bool(chunk)

    def wait(self, seconds):
        """The exit status of try.sh, or None when it runs on."""
        end = time.monotonic() + seconds
        while self.status is None and time.monotonic() < end:
            done, code = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = code
            else:
                self.drain(0.2)
        return self.status

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass


def listens(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def run(sigint_ignored):
    """The failures of one run."""
    failures = []
    scratch = tempfile.mkdtemp(prefix="trytest.")
    t = Terminal(scratch, sigint_ignored)
    try:
        banner = t.read_until(r"SQL> ", 600)
        if banner is None:
            return ["no isql prompt: " + t.seen[-2000:]]
        port = int(re.search(r"127\.0\.0\.1:(\d+)", banner).group(1))
        os.write(t.fd, b"\x03")  # Ctrl-C: SIGINT to the terminal's foreground group
        time.sleep(1)
        if sigint_ignored:
            os.write(t.fd, b"SELECT count(*) AS n FROM people\n")
            answer = t.read_until(r"SQL> ", 30)
            if answer is None or "08S01" in answer or not re.search(r"\|\s*3\s*\|", answer):
                failures.append("after Ctrl-C the next statement was not answered: " + (answer or t.seen)[-2000:])
            os.write(t.fd, b"quit\n")
            status = t.wait(30)
            if status is None:
                failures.append("try.sh did not end after quit")
            elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
                failures.append("try.sh ended with status %r after quit" % status)
        else:
            status = t.wait(30)
            if status is None:
                failures.append("try.sh did not end with isql")
            elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 130:
                failures.append("try.sh ended with status %r, not 130" % status)
        time.sleep(0.5)
        if listens(port):
            failures.append("the peer still listens after try.sh ended")
        left = [n for n in os.listdir(scratch) if n.startswith("rdatry.")]
        if left:
            failures.append("the directory was left: %s" % left)
        return failures
    finally:
        t.kill()
        shutil.rmtree(scratch, ignore_errors=True)


def said(path, end):
    """The text of `path` up to `end`, its comment marks and line breaks gone."""
    with open(os.path.join(root, path)) as f:
        text = f.read()
    return " ".join(text[: text.index(end)].replace("#", " ").split())


def docs():
    """Where the README's first lines or the script's header do not say what
    Ctrl-C at isql's prompt does."""
    failures = []
    for path, end in (("README.md", "## Install"), ("scripts/try.sh", "set -euo")):
        text = said(path, end)
        if not re.search(r"Ctrl-C at (isql's|its) prompt,? (which )?ends isql", text) or "exit status 130" not in text:
            failures.append(path + " does not say that Ctrl-C at isql's prompt ends isql and the script (130)")
    return failures


failures = docs()
for ignored in (True, False):
    failures += [("isql goes on after Ctrl-C: " if ignored else "Ctrl-C ends isql: ") + f for f in run(ignored)]
for f in failures:
    print("FAIL: " + f)
if not failures:
    print("Ctrl-C at isql's prompt: the peer goes on with isql, or ends with it and is cleaned up")
sys.exit(1 if failures else 0)
