"""The programs of odbc_txn.c run as a pyodbc application runs them.

    python3 odbc_txn.py DSN UID PWD < programs

The same commands and the same lines as odbc_txn.c --last (which describes
them),
through pyodbc's own calls, so each command is what pyodbc does with it:

    X h text    cursor.execute(text)
    P h text    nothing is called: pyodbc prepares at the next E
    E h n       cursor.execute(the text of P, n)
    F h k       cursor.fetchone() until k rows came or it gives None
    C h, c h    cursor.close(), then a new cursor h (pyodbc closes a result
    D h         only so: its nextset() needs SQLMoreResults, which the
                driver offers only for servers with several result sets)
    T k [c]     connection.commit() or rollback()
    A k [c]     connection.autocommit = k
    Q [c]       connection.close()
    K us        SIGKILL to $RDA_PEER_PID us microseconds later

A call that raises answers -1 with the records of its exception; one that
returns answers 0, or 1 when pyodbc kept messages of the driver for it
(cursor.messages, after X and E), with those records; F answers 100 at
the end of the rows.
"""
import os
import re
import signal
import sys
import threading
import time

import pyodbc

PER_CONNECTION = 3
STATE = re.compile(r"\[([0-9A-Z]{5})\]")


def records(text):
    """The records of pyodbc's text of an error: each begins "[STATE]"."""
    out = []
    marks = list(STATE.finditer(text))
    for i, m in enumerate(marks):
        end = marks[i + 1].start() if i + 1 < len(marks) else len(text)
        message = text[m.end():end].strip().rstrip(";").strip()
        out.append((m.group(1), message))
    return out


def shown(recs):
    out = ""
    for state, message in recs:
        message = re.sub(r"[\[\]\r\n]", " ", message)
        out += " [%s %s]" % (state, message)
    return out


def failure(e):
    if len(e.args) >= 2 and isinstance(e.args[0], str) and len(e.args[0]) == 5:
        recs = records(str(e.args[1]))
        return recs if recs else [(e.args[0], str(e.args[1]))]
    return [("HY000", "pyodbc: " + " ".join(str(a) for a in e.args))]


def messages(cursor):
    recs = []
    for kind, text in getattr(cursor, "messages", None) or []:
        m = STATE.search(str(kind))
        recs.append((m.group(1) if m else "01000", str(text)))
    return recs


class Program:
    def __init__(self, dsn, uid, pwd):
        self.connect_string = "DSN=%s;UID=%s;PWD=%s" % (dsn, uid, pwd)
        self.name = ""
        self.step = 0
        self.connections = []
        self.cursors = {}
        self.texts = {}
        self.skipping = True

    def line(self, op, target, rc, recs=(), extra=""):
        """target: a statement's handle, a connection's number (shown when
        it is not the first), or None."""
        where = "" if target is None else " %d" % target
        print("%s %d %s%s %d%s%s" % (self.name, self.step, op, where, rc, extra, shown(recs)), flush=True)
        self.step += 1

    def begin(self, name, count):
        self.name = name
        self.step = 0
        self.connections = []
        self.cursors = {}
        self.texts = {}
        self.skipping = False
        for c in range(count):
            try:
                self.connections.append(pyodbc.connect(self.connect_string, autocommit=True))
                self.line("connect", c or None, 0)
            except pyodbc.Error as e:
                self.line("connect", c or None, -1, failure(e))
                self.close_all(quiet=True)
                self.skipping = True
                return
        for h in range(count * PER_CONNECTION):
            self.new_cursor(h)

    def new_cursor(self, h):
        try:
            self.cursors[h] = self.connections[h // PER_CONNECTION].cursor()
        except pyodbc.Error:
            self.cursors[h] = None

    def close_all(self, quiet=False):
        for c, k in enumerate(self.connections):
            if k is not None:
                self.disconnect(c, quiet)

    def disconnect(self, c, quiet=False):
        k = self.connections[c]
        if k is None:
            return
        start = time.monotonic()
        try:
            k.close()
            rc, recs = 0, []
        except pyodbc.Error as e:
            rc, recs = -1, failure(e)
        if not quiet:
            self.line("Q", c or None, rc, recs, " ms=%d" % int((time.monotonic() - start) * 1000))
        self.connections[c] = None

    def call(self, op, target, body, cursor=None):
        try:
            body()
            recs = messages(cursor) if cursor is not None else []
            self.line(op, target, 1 if recs else 0, recs)
        except pyodbc.Error as e:
            self.line(op, target, -1, failure(e))
        except AttributeError:
            self.line(op, target, -1, [("HY010", "pyodbc: no cursor")])

    def fetch(self, h, want):
        cur = self.cursors.get(h)
        rows = 0
        last = "none"
        rc, recs = 0, []
        try:
            while True:
                row = cur.fetchone()
                if row is None:
                    rc = 100
                    break
                rows += 1
                last = "null" if row[0] is None else str(row[0])
                if want > 0 and rows >= want:
                    break
        except pyodbc.Error as e:
            rc, recs = -1, failure(e)
        except AttributeError:
            rc, recs = -1, [("HY010", "pyodbc: no cursor")]
        self.line("F", h, rc, recs, " rows=%d last=%s" % (rows, last))

    def run(self, text):
        words = text.split(" ", 2)
        op = words[0]
        if op == "BEGIN":
            self.begin(words[1], int(words[2]) if len(words) > 2 else 1)
            return
        if op == "END":
            if not self.skipping:
                self.close_all()
            self.skipping = True
            return
        if self.skipping:
            return
        if op == "Q":
            c = int(words[1]) if len(words) > 1 else 0
            self.disconnect(c)
            if c == 0:
                self.close_all()
                self.skipping = True
            return
        if op == "K":
            kill_later(int(words[1]))
            self.line("K", None, 0)
            return
        if op in ("T", "A"):
            value = int(words[1])
            c = int(words[2]) if len(words) > 2 else 0
            k = self.connections[c]
            if op == "T":
                self.call("T%d" % value, c or None, k.rollback if value == 1 else k.commit)
            else:
                def switch():
                    k.autocommit = value == 1
                self.call("A%d" % value, c or None, switch)
            return
        h = int(words[1])
        arg = words[2] if len(words) > 2 else ""
        cur = self.cursors.get(h)
        if op == "X":
            self.call("X", h, lambda: cur.execute(arg), cur)
        elif op == "P":
            self.texts[h] = arg
            self.line("P", h, 0)
        elif op == "E":
            self.call("E", h, lambda: cur.execute(self.texts.get(h, ""), int(arg)), cur)
        elif op == "F":
            self.fetch(h, int(arg))
        elif op in ("C", "c", "D"):
            self.call(op, h, lambda: cur.close())
            self.new_cursor(h)
        else:
            raise ValueError(text)


def kill_later(us):
    pid = int(os.environ.get("RDA_PEER_PID", "0"))
    if pid <= 0:
        return

    def kill():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass

    if us <= 0:
        kill()
        time.sleep(0.02)
        return
    t = threading.Timer(us / 1e6, kill)
    t.daemon = True
    t.start()


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: odbc_txn.py DSN UID PWD < programs\n")
        return 2
    p = Program(sys.argv[1], sys.argv[2], sys.argv[3])
    for text in sys.stdin:
        text = text.rstrip("\n")
        if text.strip():
            p.run(text)
    if not p.skipping:
        p.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
