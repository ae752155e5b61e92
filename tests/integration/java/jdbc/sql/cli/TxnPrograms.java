package jdbc.sql.cli;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.util.HashMap;
import java.util.Map;

/**
 * The programs of odbc_txn.c --last (tests/integration/odbcapp, which
 * describes the commands and the lines) run through the natives as the driver's Java
 * half calls them:
 *
 *   java jdbc.sql.cli.TxnPrograms DSN UID PWD < programs
 *
 *   X h text    Execute(text)
 *   P h text    doPrepareQuery(text)
 *   E h n       setInt(1, n), Execute()
 *   F h k       next() until k rows came or it answers false, each row's
 *               first column read with getString
 *   C h, c h    closeResultSet()
 *   D h         closeStmt(), then a new statement object h
 *   T k [c]     internalCommit() or internalRollback()
 *   A k [c]     internalSetAutoCommit(k)
 *   Q [c]       closeConnection()
 *   K us        SIGKILL to $RDA_PEER_PID us microseconds later
 *
 * A native that throws answers -1 with the exception's SQLSTATE and text;
 * one that returns answers 0, or 1 with the warnings it chained on its
 * object; next() answers 100 when it returns false.
 */
public final class TxnPrograms {
    private static final int PER_CONNECTION = 3;

    private interface Body {
        void run() throws SQLException;
    }

    private String name = "";
    private int step;
    private boolean skipping = true;
    private final qvcli[] connections = new qvcli[2];
    private final Map<Integer, qvclistmt> statements = new HashMap<>();
    private final String dsn;
    private final String user;
    private final String password;

    private TxnPrograms(String dsn, String user, String password) {
        this.dsn = dsn;
        this.user = user;
        this.password = password;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 3) {
            System.err.println("usage: TxnPrograms DSN UID PWD < programs");
            System.exit(2);
        }
        TxnPrograms p = new TxnPrograms(args[0], args[1], args[2]);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String text = in.readLine(); text != null; text = in.readLine()) {
            if (!text.trim().isEmpty()) p.run(text);
        }
        if (!p.skipping) p.closeAll(false);
        System.out.flush();
        System.exit(0);
    }

    private static String clean(String text) {
        return text == null ? "" : text.replaceAll("[\\[\\]\\r\\n]", " ");
    }

    private static String record(SQLException e) {
        String state = e.getSQLState() == null ? "" : e.getSQLState();
        // An exception without a state shows as "?????".
        return " [" + (state.length() == 5 ? state : "?????") + " " + clean(e.getMessage()) + "]";
    }

    /** target: a statement's handle, a connection's number (shown when it is not the first), or -1. */
    private void line(String op, int target, int rc, String rest) {
        System.out.println(name + " " + step++ + " " + op + (target >= 0 ? " " + target : "") + " " + rc + rest);
    }

    private static int onConnection(int c) {
        return c == 0 ? -1 : c;
    }

    /** A native's line: 0, 1 with the warnings it chained, or -1 with its exception. */
    private void call(String op, int target, Body body, Object warned) {
        clearWarnings(warned);
        try {
            body.run();
            String w = warnings(warned);
            line(op, target, w.isEmpty() ? 0 : 1, w);
        } catch (SQLException e) {
            line(op, target, -1, record(e) + warnings(warned));
        }
    }

    private static void clearWarnings(Object o) {
        if (o instanceof qvclistmt) ((qvclistmt) o).warnings = null;
        if (o instanceof qvcli) ((qvcli) o).warnings = null;
    }

    private static String warnings(Object o) {
        SQLWarning first = null;
        if (o instanceof qvclistmt) first = ((qvclistmt) o).warnings;
        if (o instanceof qvcli) first = ((qvcli) o).warnings;
        StringBuilder b = new StringBuilder();
        for (SQLWarning w = first; w != null; w = w.getNextWarning()) b.append(record(w));
        return b.toString();
    }

    private void begin(String program, int count) {
        name = program;
        step = 0;
        skipping = false;
        statements.clear();
        for (int c = 0; c < count; c++) {
            qvcli k = new qvcli();
            try {
                k.initCLI();
                k.openConnectionWithProperties(user, password, dsn, "", false, false, false, false, false, 0, false,
                        0, false, 0);
                connections[c] = k;
                line("connect", onConnection(c), 0, "");
            } catch (SQLException e) {
                line("connect", onConnection(c), -1, record(e));
                closeAll(true);
                skipping = true;
                return;
            }
        }
        for (int h = 0; h < count * PER_CONNECTION; h++) {
            statements.put(h, new qvclistmt(connections[h / PER_CONNECTION]));
        }
    }

    private void disconnect(int c, boolean quiet) {
        qvcli k = connections[c];
        if (k == null) return;
        long start = System.nanoTime();
        String rest;
        int rc;
        clearWarnings(k);
        try {
            k.closeConnection();
            rest = warnings(k);
            rc = rest.isEmpty() ? 0 : 1;
        } catch (SQLException e) {
            rest = record(e) + warnings(k);
            rc = -1;
        }
        try {
            k.freeCLI();
        } catch (SQLException e) {
            // The environment stays; nothing of the program's rests on it.
        }
        if (!quiet) line("Q", onConnection(c), rc, " ms=" + (System.nanoTime() - start) / 1000000 + rest);
        connections[c] = null;
    }

    private void closeAll(boolean quiet) {
        for (int c = 0; c < connections.length; c++) disconnect(c, quiet);
    }

    private void fetch(int h, int want) {
        qvclistmt s = statements.get(h);
        clearWarnings(s);
        int rows = 0;
        String last = "none";
        int rc = 0;
        String rest = "";
        try {
            while (true) {
                if (!s.next()) {
                    rc = 100;
                    break;
                }
                rows++;
                String v = s.getString(1);
                last = v == null ? "null" : v;
                if (want > 0 && rows >= want) break;
            }
            rest = warnings(s);
            if (rc == 0 && !rest.isEmpty()) rc = 1;
        } catch (SQLException e) {
            rc = -1;
            rest = record(e) + warnings(s);
        }
        line("F", h, rc, " rows=" + rows + " last=" + last + rest);
    }

    private static void killLater(long us) {
        String pid = System.getenv("RDA_PEER_PID");
        if (pid == null || pid.isEmpty()) return;
        Runnable kill = () -> {
            try {
                ProcessHandle.of(Long.parseLong(pid)).ifPresent(ProcessHandle::destroyForcibly);
            } catch (RuntimeException e) {
                // Gone already.
            }
        };
        if (us <= 0) {
            kill.run();
            sleep(20000);
            return;
        }
        Thread t = new Thread(() -> {
            sleep(us);
            kill.run();
        });
        t.setDaemon(true);
        t.start();
    }

    private static void sleep(long us) {
        try {
            Thread.sleep(us / 1000, (int) (us % 1000) * 1000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void run(String text) {
        String[] words = text.split(" ", 3);
        String op = words[0];
        switch (op) {
            case "BEGIN":
                begin(words[1], words.length > 2 ? Integer.parseInt(words[2]) : 1);
                return;
            case "END":
                if (!skipping) closeAll(false);
                skipping = true;
                return;
            default:
                break;
        }
        if (skipping) return;
        switch (op) {
            case "Q": {
                int c = words.length > 1 ? Integer.parseInt(words[1]) : 0;
                disconnect(c, false);
                if (c == 0) {
                    closeAll(false);
                    skipping = true;
                }
                return;
            }
            case "K":
                killLater(Long.parseLong(words[1]));
                line("K", -1, 0, "");
                return;
            case "T":
            case "A": {
                int value = Integer.parseInt(words[1]);
                int c = words.length > 2 ? Integer.parseInt(words[2]) : 0;
                qvcli k = connections[c];
                if (op.equals("T")) {
                    Body end = value == 1 ? k::internalRollback : k::internalCommit;
                    call("T" + value, onConnection(c), end, k);
                } else {
                    call("A" + value, onConnection(c), () -> k.internalSetAutoCommit(value == 1), k);
                }
                return;
            }
            default:
                break;
        }
        int h = Integer.parseInt(words[1]);
        String arg = words.length > 2 ? words[2] : "";
        qvclistmt s = statements.get(h);
        switch (op) {
            case "X":
                call("X", h, () -> s.Execute(arg), s);
                break;
            case "P":
                call("P", h, () -> s.doPrepareQuery(arg, false), s);
                break;
            case "E":
                call("E", h, () -> {
                    s.setInt(1, Integer.parseInt(arg));
                    s.Execute();
                }, s);
                break;
            case "F":
                fetch(h, Integer.parseInt(arg));
                break;
            case "C":
            case "c":
                call(op, h, s::closeResultSet, s);
                break;
            case "D":
                call("D", h, s::closeStmt, s);
                statements.put(h, new qvclistmt(connections[h / PER_CONNECTION]));
                break;
            default:
                throw new IllegalArgumentException(text);
        }
    }
}
