package jdbc.sql.cli;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The checks the tests run in a JVM (java -Xcheck:jni), one group per run:
 *
 *   names       prints the JNI name of every native of qvcli and qvclistmt
 *   frame       the bridge without a server: error path, strings, handles,
 *               configuration
 *   threads     natives from four threads at once, 200,000 calls, and a
 *               collection
 *   connect     connections to the peer named by the properties dsn, user,
 *               password and dsn32 (a resource name of 32 characters;
 *               without it that check is skipped), and badport (a
 *               resource whose PORT is no number, refused with a text
 *               that holds badport.text; without it that check is
 *               skipped)
 *   connectstring
 *               connections whose connection strings hold keywords inside
 *               values (ADDRESS, PORT, the trace levels; also after a "}}"
 *               inside braces), to the resource nosect, which qvdrd.ini
 *               does not name, at 127.0.0.1 and the port of the property
 *               port, with user and password: each connects where the
 *               attributes say, a refused one and its object again
 *               afterwards; keywords after tabs, CR and LF count, and the
 *               strings' own user names and passwords (Crlf4User,
 *               Tab7Secret, Crlf7Secret, secretTail9) are for the test to
 *               find in no trace
 *   growth      what 1,000 opens that fail leave behind: without a data
 *               source, and refused by the peer of the properties dsn and
 *               user (the only group run with a small quarantine under
 *               AddressSanitizer, so that freed memory is taken again)
 *   statements  statements and results on four connections from four
 *               threads
 *   prepared    prepared statements with every setter, 1,000 executions, a
 *               procedure's output parameters, 1,000 re-prepares
 *   catalog     the catalog result sets over three related tables, against
 *               the server's own lists
 *   metadata    each database metadata native once
 *   diagnostics the server's diagnostic records as exceptions, 40001
 *               marking the connection bad; SQL text holding a lone
 *               surrogate refused (22018)
 *   failedautocommit
 *               two connections in autocommit mode on one database: a
 *               statement of one that fails leaves the other free to write
 *               (skipped where the two do not share a database: rdapeer
 *               without --db)
 *   commitfailure
 *               rows written in autocommit mode on three connections, one
 *               statement each, a text on the first, a prepared statement
 *               on the second, an INSERT ... RETURNING read to its end on
 *               the third, each said "ROW DONE c id"
 *               or "ROW FAILED c id SQLSTATE", for a test that compares
 *               them with the tables jdbc_checks_cf0..2 against a server
 *               that turns a commit into a rollback
 *   heldcursor  in autocommit mode, an INSERT ... RETURNING of 250 rows
 *               read to its first row, and on another statement of the
 *               connection an INSERT, said "HELD write ok" or "HELD write
 *               SQLSTATE"; then the cursor read to its end and closed
 *   returningpart
 *               in autocommit mode, six INSERT ... RETURNING of 250 rows
 *               (ids n*1000+1 ... n*1000+250) on one statement, each read
 *               to its first row and its result set closed, each said
 *               "ROW DONE 0 n" or "ROW FAILED 0 n SQLSTATE", the next
 *               executed on the statement whatever the last answered; the
 *               table jdbc_checks_rp is left for a test to read
 *   traced      one connection's life, for a test that reads the call
 *               trace: the first initCLI of the process, a connection
 *               without options, escape processing, statements, a query
 *               read in full, a failing statement
 *   gone        the server (the process peer.pid, listening on peer.port)
 *               ends as in a crash: each native that allocates a
 *               statement reports the lost link and marks the connection
 *               bad, and autocommit switched on over an open transaction
 *               of another connection throws 08S01 (skipped without those
 *               properties: it ends the server)
 *   stepgone    the server ends as in gone while two queries' rows are
 *               read: closeStmt of one, next and getMoreResults of the
 *               other report the method's name with an empty state, and
 *               each chains on its statement the records that say what
 *               failed (08S01)
 *   lockedreads locking queries read to their end in autocommit mode, 40
 *               times, against a server that turns one commit into a
 *               rollback and leaves the commits to the driver: the next
 *               whose commit failed throws with the commit's 40000 chained
 *               on the statement (one line each: STEP DONE or STEP FAILED)
 *
 * The groups that need a server run against any rdapeer, as the tests
 * start it or as a user does (one database file for every connection, or
 * one in memory for each), and again on the same database: the tables
 * other connections need to see are named jdbc_checks_..., dropped first
 * if an earlier run left them, the others are temporary; the procedures
 * they define (rows of rdapeer_procedures) are named jdbc_checks_... too
 * and defined anew. All but metadata use SQLite's SQL and rdapeer's own
 * texts, tables and procedures; metadata runs against any server.
 *
 * With the property preload.library, that library is loaded first.
 */
public final class JdbcChecks {
    private JdbcChecks() {}

    public static void main(String[] args) throws Exception {
        String preload = System.getProperty("preload.library", "");
        if (!preload.isEmpty()) System.load(preload);
        Checks c = new Checks();
        switch (args.length > 0 ? args[0] : "") {
            case "names":
                names();
                return;
            case "frame":
                frame(c);
                break;
            case "threads":
                threads(c);
                break;
            case "connect":
                connect(c);
                break;
            case "connectstring":
                connectString(c);
                break;
            case "growth":
                growth(c);
                break;
            case "statements":
                statements(c);
                break;
            case "prepared":
                c.run("prepared", () -> prepared(c));
                break;
            case "catalog":
                c.run("catalog", () -> catalog(c));
                break;
            case "metadata":
                c.run("metadata", () -> metadata(c));
                break;
            case "diagnostics":
                c.run("diagnostics", () -> diagnostics(c));
                break;
            case "traced":
                c.run("traced", () -> traced(c));
                break;
            case "failedautocommit":
                c.run("failedautocommit", () -> failedAutocommit(c));
                break;
            case "commitfailure":
                c.run("commitfailure", () -> commitFailure(c));
                break;
            case "heldcursor":
                c.run("heldcursor", () -> heldCursor(c));
                break;
            case "returningpart":
                c.run("returningpart", () -> returningPart(c));
                break;
            case "gone":
                c.run("gone", () -> gone(c));
                break;
            case "stepgone":
                c.run("stepgone", () -> stepGone(c));
                break;
            case "lockedreads":
                c.run("lockedreads", () -> lockedReads(c));
                break;
            case "serverrollback":
                c.run("serverrollback", () -> serverRollback(c));
                break;
            default:
                System.out.println("usage: JdbcChecks names|frame|threads|connect|connectstring|growth|statements|prepared|catalog|metadata|diagnostics|traced|failedautocommit|commitfailure|heldcursor|returningpart|gone|stepgone|lockedreads|serverrollback");
                System.exit(2);
        }
        System.exit(c.finish());
    }

    // ---- JNI names ----

    static String mangle(String s) {
        StringBuilder b = new StringBuilder();
        for (char ch : s.toCharArray()) {
            if (ch == '/' || ch == '.') b.append('_');
            else if (ch == '_') b.append("_1");
            else if (ch == ';') b.append("_2");
            else if (ch == '[') b.append("_3");
            else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) b.append(ch);
            else b.append(String.format("_0%04x", (int) ch));
        }
        return b.toString();
    }

    static String descriptor(Class<?> t) {
        if (t.isArray()) return "[" + descriptor(t.getComponentType());
        if (t == boolean.class) return "Z";
        if (t == byte.class) return "B";
        if (t == char.class) return "C";
        if (t == short.class) return "S";
        if (t == int.class) return "I";
        if (t == long.class) return "J";
        if (t == float.class) return "F";
        if (t == double.class) return "D";
        return "L" + t.getName().replace('.', '/') + ";";
    }

    static void names() {
        for (Class<?> k : new Class<?>[] {qvcli.class, qvclistmt.class}) {
            Map<String, Integer> overloads = new HashMap<>();
            List<Method> natives = new ArrayList<>();
            for (Method m : k.getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) continue;
                natives.add(m);
                overloads.merge(m.getName(), 1, Integer::sum);
            }
            for (Method m : natives) {
                String name = "Java_" + mangle(k.getName()) + "_" + mangle(m.getName());
                if (overloads.get(m.getName()) > 1) {
                    StringBuilder sig = new StringBuilder();
                    for (Class<?> p : m.getParameterTypes()) sig.append(descriptor(p));
                    name += "__" + mangle(sig.toString());
                }
                System.out.println("JNI " + k.getSimpleName() + "." + m.getName() + " " + name);
            }
        }
    }

    // ---- Without a server ----

    static final String ASTRAL = "\uD83D\uDE00";  // U+1F600, a surrogate pair

    static String repeat(String s, int length) {
        StringBuilder b = new StringBuilder();
        while (b.length() < length) b.append(s);
        b.setLength(length);
        return b.toString();
    }

    /** `count` characters taken in turn from those of `cycle`. */
    static String codePoints(int count, String cycle) {
        int[] from = cycle.codePoints().toArray();
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < count; i++) b.appendCodePoint(from[i % from.length]);
        return b.toString();
    }

    static void open(qvcli k, String user, String password, String dsn, String connect) throws SQLException {
        k.openConnectionWithProperties(user, password, dsn, connect, false, false, false, false, false, 0, false, 0,
                false, 0);
    }

    /** Rewrites [JDBC] URLSubProtocol of the configuration file (null: no such key). */
    static void setSubProtocol(String value) throws Exception {
        Path ini = Paths.get(System.getenv("MIRODEL_INI"));
        List<String> out = new ArrayList<>();
        boolean placed = false;
        for (String line : Files.readAllLines(ini, StandardCharsets.UTF_8)) {
            if (line.trim().toLowerCase().startsWith("urlsubprotocol")) continue;
            out.add(line);
            if (line.trim().equalsIgnoreCase("[JDBC]") && value != null) {
                out.add("URLSubProtocol=" + value);
                placed = true;
            }
        }
        if (!placed && value != null) {
            out.add("[JDBC]");
            out.add("URLSubProtocol=" + value);
        }
        Files.write(ini, out, StandardCharsets.UTF_8);
    }

    /** The resident size of the process in bytes. */
    static long residentBytes() throws Exception {
        String[] statm = new String(Files.readAllBytes(Paths.get("/proc/self/statm")), StandardCharsets.US_ASCII)
                .trim().split(" ");
        return Long.parseLong(statm[1]) * 4096;
    }

    /**
     * Whether 1,000 opens that fail (after 20 that warm the process up)
     * leave the process less than 20 MB larger: a connection kept by each
     * would take some 200 kB.
     */
    static boolean failedOpensGrowLittle(qvcli k, String user, String password, String dsn) throws Exception {
        int opened = 0;
        long before = 0;
        for (int i = 0; i < 1020; i++) {
            if (i == 20) {
                System.gc();
                before = residentBytes();
            }
            try {
                open(k, user, password, dsn, "");
                opened++;
            } catch (qvcliexception e) {
                // As it should.
            }
        }
        System.gc();
        long grown = residentBytes() - before;
        System.out.println("failed opens: grown by " + grown + " bytes, " + opened + " opened");
        return opened == 0 && k._sql_hdbc == 0 && grown < 20L * 1024 * 1024;
    }

    static void frame(Checks c) {
        qvcli cli = new qvcli();
        c.run("initCLI", () -> {
            cli._badConnection = true;
            cli.initCLI();
            c.check("initCLI stores the environment", cli._sql_henv != 0, "_sql_henv 0");
            c.equal("initCLI clears _badConnection", false, cli._badConnection);
            qvcli second = new qvcli();
            second.initCLI();
            c.check("every initCLI gets an environment of its own",
                    second._sql_henv != 0 && second._sql_henv != cli._sql_henv, "the same environment");
            // Its free leaves the first one's.
            second.freeCLI();
            c.pass("freeCLI of the second");
        });
        c.run("nativeSql", () -> {
            c.expectError("nativeSql(null)", "nativeSql fails:", "", 0, () -> cli.nativeSql(null));
            String sql = repeat("SELECT {fn UCASE(name)}, {d '1999-12-31'} FROM {oj a LEFT OUTER JOIN b ON a.k=b.k} "
                    + "WHERE x LIKE 'a\\%' {escape '\\'}; {call p(?, ?)} {? = call f} ", 32768);
            c.equal("nativeSql returns 32,768 characters unchanged", sql, cli.nativeSql(sql));
            // No limit of its own: the ODBC layer takes any length.
            String longer = repeat(sql, 100000);
            c.equal("and 100,000", longer, cli.nativeSql(longer));
            c.equal("nativeSql keeps U+0000", "a\u0000b\u0000", cli.nativeSql("a\u0000b\u0000"));
            String odd = "a" + ASTRAL + "b\uD800c\uDC00\uFFFFz";
            c.equal("surrogate pairs and lone surrogates come back as they went", odd, cli.nativeSql(odd));
            String astral = repeat(ASTRAL, 2 * 50000);
            c.equal("50,000 characters above U+FFFF (100,000 units)", astral, cli.nativeSql(astral));
            c.equal("empty text", "", cli.nativeSql(""));
        });
        c.run("Execute(null)", () -> {
            qvclistmt s = new qvclistmt(cli);
            c.expectError("Execute(null) with _sql_hstmt 0", "Execute fails:", "", 0, () -> s.Execute(null));
        });
        c.run("isConnected", () -> {
            qvcli k = new qvcli();
            c.equal("_sql_hdbc 0", false, k.isConnected());
            k._sql_hdbc = 42;
            c.equal("a handle", true, k.isConnected());
            k._badConnection = true;
            c.equal("_badConnection true", false, k.isConnected());
        });
        c.run("bogus connection handle", () -> {
            qvcli k = new qvcli();
            k.initCLI();
            k._sql_hdbc = 0x7654321L;
            c.expectError("getAutoCommit", "getAutoCommit fails:", "", 0, () -> k.getAutoCommit());
            k._transactionLevel = 1;
            c.expectError("internalCommit", "commit fails:", "", 0, () -> {
                k.internalCommit();
                return null;
            });
            c.equal("internalCommit that fails leaves _transactionLevel 0", 0, k._transactionLevel);
            k._transactionLevel = 1;
            c.expectError("internalRollback", "rollback fails:", "", 0, () -> {
                k.internalRollback();
                return null;
            });
            c.equal("internalRollback that fails leaves _transactionLevel 0", 0, k._transactionLevel);
            c.expectError("setCatalog(null)", "setCatalog fails:", "", 0, () -> {
                k.setCatalog(null);
                return null;
            });
            qvclistmt s = new qvclistmt(k);
            s._sql_hstmt = 0x1234567L;
            c.expectError("next on a bogus statement", "next", "", 0, () -> s.next());
            c.expectError("getString on a bogus statement", "getString fails:", "", 0, () -> s.getString(1));
        });
        c.run("openConnectionWithProperties refusals", () -> {
            qvcli k = new qvcli();
            k.initCLI();
            c.expectError("null data source", "openConnectionWithProperties fails:", "", 0, () -> {
                open(k, "u", "p", null, null);
                return null;
            });
            SQLException e = c.expectThrow("33-character data source", () -> {
                open(k, "u", "p", repeat("d", 33), null);
                return null;
            });
            if (e != null) {
                c.equal("33-character data source SQLSTATE", "S1090", e.getSQLState());
                c.check("33-character data source names it", e.getMessage().contains("data source name"),
                        e.getMessage());
            }
            c.equal("nothing was allocated for it", 0L, k._sql_hdbc);
            e = c.expectThrow("user name of 513 characters", () -> {
                open(k, repeat("u", 513), "p", "rdatest", null);
                return null;
            });
            if (e != null) c.equal("user name SQLSTATE", "S1090", e.getSQLState());
        });
        c.run("a connect without a server", () -> {
            qvcli k = new qvcli();
            k.initCLI();
            // No server here: the connect fails, and its connection goes
            // with it.
            try {
                open(k, "u", "p", "rdatest", "");
                c.fail("a connect without a server", "no exception");
            } catch (qvcliexception e) {
                c.pass("a connect without a server fails");
            }
            c.equal("the connection is freed", 0L, k._sql_hdbc);
            c.equal("isConnected", false, k.isConnected());
            k.closeConnection();
            c.pass("closeConnection after a failed open does nothing");
            c.equal("no warning either", null, k.warnings);
        });
        // The check edits the configuration file MIRODEL_INI names, and puts
        // back what it held, byte for byte (run by hand, it is the user's).
        String iniName = System.getenv("MIRODEL_INI");
        if (iniName == null || !Files.isRegularFile(Paths.get(iniName))) {
            c.skip("getSubProtocol", "MIRODEL_INI names no configuration file");
        } else {
            c.run("getSubProtocol", () -> {
                Path ini = Paths.get(iniName);
                byte[] held = Files.readAllBytes(ini);
                try {
                    setSubProtocol(null);
                    c.equal("without configuration", "Varenta", cli.getSubProtocol());
                    setSubProtocol("  Other proto  ");
                    c.equal("follows an edited URLSubProtocol, blanks stripped", "Other proto", cli.getSubProtocol());
                    setSubProtocol("");
                    c.equal("an empty URLSubProtocol", "", cli.getSubProtocol());
                    setSubProtocol(null);
                    c.equal("back to the default", "Varenta", cli.getSubProtocol());
                } finally {
                    Files.write(ini, held);
                }
            });
        }
        // Without the properties, the settings of a configuration that names
        // no [JDBC] trace keys.
        c.run("trace settings", () -> {
            c.equal("getTraceLevel", Integer.getInteger("expect.traceLevel", 0), cli.getTraceLevel());
            c.equal("getTraceFileName", System.getProperty("expect.traceFile", "qvjdbc.log"), cli.getTraceFileName());
        });
        c.run("freeCLI", () -> {
            cli.freeCLI();
            c.pass("freeCLI");
        });
    }

    // ---- Threads ----

    static void threads(Checks c) {
        final int threads = 4;
        final int calls = 50000;
        AtomicInteger made = new AtomicInteger();
        List<String> problems = new ArrayList<>();
        Thread[] ts = new Thread[threads];
        for (int t = 0; t < threads; t++) {
            final int id = t;
            ts[t] = new Thread(() -> {
                try {
                    qvcli k = new qvcli();
                    k.initCLI();
                    made.incrementAndGet();
                    qvclistmt s = new qvclistmt(k);
                    for (int i = 1; i < calls; i++) {
                        made.incrementAndGet();
                        switch (i % 5) {
                            case 0: {
                                String sql = "select " + id + "-" + i + ASTRAL;
                                if (!sql.equals(k.nativeSql(sql))) throw new IllegalStateException("nativeSql " + i);
                                break;
                            }
                            case 1:
                                if (k.isConnected()) throw new IllegalStateException("isConnected " + i);
                                break;
                            case 2:
                                try {
                                    k.nativeSql(null);
                                    throw new IllegalStateException("no exception " + i);
                                } catch (qvcliexception e) {
                                    if (!"nativeSql fails:".equals(e.getMessage()))
                                        throw new IllegalStateException(e.getMessage());
                                }
                                break;
                            case 3:
                                try {
                                    s.Execute(null);
                                    throw new IllegalStateException("no exception " + i);
                                } catch (qvcliexception e) {
                                    if (!"Execute fails:".equals(e.getMessage()))
                                        throw new IllegalStateException(e.getMessage());
                                }
                                break;
                            default:
                                if (s.getFetchSize() <= 0 || k.getTraceLevel() < 0)
                                    throw new IllegalStateException("configuration " + i);
                        }
                        if (i % 10000 == 0) System.gc();
                    }
                } catch (Throwable e) {
                    synchronized (problems) {
                        problems.add(e.toString());
                    }
                }
            });
            ts[t].start();
        }
        for (Thread t : ts) {
            try {
                t.join();
            } catch (InterruptedException e) {
                problems.add(e.toString());
            }
        }
        System.gc();
        c.equal("no thread failed", "[]", problems.toString());
        c.equal("native calls made", threads * calls, made.get());
    }

    // ---- Against the peer ----

    static String prop(String name) {
        String v = System.getProperty(name);
        if (v == null) throw new Checks.Stop("property " + name + " is not set");
        return v;
    }

    static void connect(Checks c) {
        String dsn = prop("dsn");
        String user = prop("user");
        String password = prop("password");
        qvcli k = new qvcli();
        c.run("initCLI", () -> k.initCLI());
        c.run("a wrong password", () -> {
            SQLException e = c.expectThrow("a wrong password", () -> {
                open(k, user, "wrong", dsn, "");
                return null;
            });
            if (e != null) {
                c.check("throws the peer's text", e.getMessage().contains("invalid user name or password"),
                        e.getMessage());
                c.check("the message has the driver's prefix", e.getMessage().startsWith("[Quenlow][Varenta JDBC]"),
                        e.getMessage());
            }
            c.equal("a refused open frees its connection", 0L, k._sql_hdbc);
            k.closeConnection();
        });
        c.run("connect with options", () -> {
            k.openConnectionWithProperties(user, password, dsn, "QVAPP=checks" + ASTRAL, false, false, true, false,
                    false, 0, true, 17, true, 2);
            c.equal("isConnected", true, k.isConnected());
            k.closeConnection();
            c.equal("closeConnection clears _sql_hdbc", 0L, k._sql_hdbc);
            c.equal("isConnected after closeConnection", false, k.isConnected());
        });
        c.run("connect without options", () -> {
            open(k, user, password, dsn, "");
            c.equal("isConnected", true, k.isConnected());
            c.equal("getAutoCommit", true, k.getAutoCommit());
            k.closeConnection();
        });
        String dsn32 = System.getProperty("dsn32");
        if (dsn32 == null) {
            c.skip("a 32-character data source name", "no property dsn32 names a resource of 32 characters");
        } else {
            c.run("a 32-character data source name", () -> {
                open(k, user, password, dsn32, null);
                c.equal("isConnected", true, k.isConnected());
                k.closeConnection();
            });
        }
        String badPort = System.getProperty("badport");
        if (badPort == null) {
            c.skip("a PORT that is no number", "no property badport names a resource whose PORT is no number");
        } else {
            c.run("a PORT that is no number", () -> {
                SQLException e = c.expectThrow("a PORT that is no number", () -> {
                    open(k, user, password, badPort, "");
                    return null;
                });
                if (e != null) {
                    c.equal("its SQLSTATE", "08900", e.getSQLState());
                    c.check("the text names the setting", e.getMessage().contains(prop("badport.text")),
                            e.getMessage());
                }
                c.equal("the refused open frees its connection", 0L, k._sql_hdbc);
                open(k, user, password, dsn, "");
                c.equal("the object connects afterwards", true, k.isConnected());
                k.closeConnection();
            });
        }
        c.run("a refused open beside an open connection", () -> {
            open(k, user, password, dsn, "");
            long kept = k._sql_hdbc;
            c.expectThrow("a wrong password", () -> {
                open(k, user, "wrong", dsn, "");
                return null;
            });
            c.equal("the object keeps its connection", kept, k._sql_hdbc);
            qvclistmt s = new qvclistmt(k);
            c.equal("which still works", true, s.Execute("SELECT 1"));
            s.closeStmt();
            k.closeConnection();
            c.expectThrow("a wrong password after the close", () -> {
                open(k, user, "wrong", dsn, "");
                return null;
            });
            c.equal("leaves no connection", 0L, k._sql_hdbc);
            k.closeConnection();
            c.pass("closeConnection after it does nothing");
        });
        c.run("freeCLI", () -> k.freeCLI());
    }

    static void connectString(Checks c) {
        String user = prop("user");
        String password = prop("password");
        String here = ";ADDRESS=127.0.0.1;PORT=" + prop("port");
        qvcli k = new qvcli();
        c.run("initCLI", () -> k.initCLI());
        c.run("values holding ADDRESS", () -> {
            open(k, user, password, "nosect", "Server=x ADDRESS=127.0.0.2;X=y ADDRESS =127.0.0.2" + here);
            c.equal("isConnected", true, k.isConnected());
            k.closeConnection();
        });
        c.run("a value holding PORT", () -> {
            SQLException e = c.expectThrow("a wrong password", () -> {
                open(k, user, "wrong", "nosect", "X=1 PORT=1" + here);
                return null;
            });
            if (e != null)
                c.check("refused by the server at the port of PORT", e.getMessage().contains("invalid user name or password"),
                        e.getMessage());
            c.equal("the refused open frees its connection", 0L, k._sql_hdbc);
            open(k, user, password, "nosect", "X=1 PORT=1" + here);
            c.equal("the object connects afterwards", true, k.isConnected());
            k.closeConnection();
        });
        c.run("values holding the trace levels", () -> {
            open(k, user, password, "nosect", "Foo=barQVCLITraceOptions=3;X=QVTraceOptions=3" + here);
            qvclistmt s = new qvclistmt(k);
            c.equal("a statement runs", true, s.Execute("SELECT 1"));
            s.closeStmt();
            k.closeConnection();
        });
        c.run("keywords after a doubled brace inside braces", () -> {
            open(k, user, password, "nosect",
                    "APP={x}};ADDRESS=127.0.0.2;QVCLITraceOptions=3;Y=}" + here);
            c.equal("isConnected", true, k.isConnected());
            k.closeConnection();
        });
        c.run("keywords after tabs, CR and LF", () -> {
            open(k, user, password, "nosect",
                    "UID=Crlf4User;\tPWD=Tab7Secret;\r\nUID=Crlf4User;\r\nPWD\t=Crlf7Secret;PWD={pa}}ss;secretTail9}"
                            + ";\r\n\tADDRESS\t=127.0.0.1;\nPORT\r\n=" + prop("port"));
            c.equal("isConnected", true, k.isConnected());
            k.closeConnection();
        });
        c.run("freeCLI", () -> k.freeCLI());
    }

    static void growth(Checks c) {
        String dsn = prop("dsn");
        String user = prop("user");
        qvcli k = new qvcli();
        c.run("initCLI", () -> k.initCLI());
        c.run("failed opens", () -> c.equal("1,000 failed opens grow the process by less than 20 MB", true,
                failedOpensGrowLittle(k, "u", "p", "rdanowhere")));
        c.run("refused opens", () -> c.equal("1,000 refused opens grow the process by less than 20 MB", true,
                failedOpensGrowLittle(k, user, "wrong", dsn)));
        c.run("freeCLI", () -> k.freeCLI());
    }

    static final String LONG_TEXT = repeat("0123456789abcdefghij" + ASTRAL, 10000);

    static void statements(Checks c) {
        String dsn = prop("dsn");
        String user = prop("user");
        String password = prop("password");
        final int threads = 4;
        Thread[] ts = new Thread[threads];
        Checks[] each = new Checks[threads];
        for (int t = 0; t < threads; t++) {
            final Checks mine = each[t] = new Checks();
            ts[t] = new Thread(() -> mine.run("statements", () -> oneConnection(mine, dsn, user, password)));
            ts[t].start();
        }
        for (Thread t : ts) {
            try {
                t.join();
            } catch (InterruptedException e) {
                c.fail("join", e.toString());
            }
        }
        for (Checks e : each) c.absorb(e);
    }

    static void oneConnection(Checks c, String dsn, String user, String password) throws Exception {
        qvcli k = new qvcli();
        k.initCLI();
        open(k, user, password, dsn, "");
        qvclistmt s = new qvclistmt(k);
        // Tables of the connection's own: four connections at once, and
        // again on the same database.
        c.equal("CREATE TABLE is no query", false, s.Execute("CREATE TEMP TABLE t (i INTEGER PRIMARY KEY, v VARCHAR(30000), "
                + "d DOUBLE, b BLOB, dt DATE, tm TIME, ts TIMESTAMP)"));
        c.equal("INSERT is no query", false, s.Execute("INSERT INTO t VALUES (1, '" + LONG_TEXT + "', 1.5, X'00FF10', "
                + "'1999-12-31', '23:59:58', '2001-02-03 04:05:06')"));
        c.equal("getUpdateCount", 1, s.getUpdateCount());
        // A searched UPDATE or DELETE that changes no row is no failure: an update count of 0.
        c.equal("an UPDATE of no row is no query", false, s.Execute("UPDATE t SET d = 2 WHERE i = 99"));
        c.equal("its update count", 0, s.getUpdateCount());
        c.equal("a DELETE of no row is no query", false, s.Execute("DELETE FROM t WHERE i = 99"));
        c.equal("its update count too", 0, s.getUpdateCount());
        s.setQueryTimeout(-1);
        c.check("setQueryTimeout(-1) chains a 01S02 warning and returns",
                s.warnings != null && "01S02".equals(s.warnings.getSQLState()), String.valueOf(s.warnings));
        s.Execute("INSERT INTO t VALUES (2, NULL, NULL, X'', NULL, NULL, NULL)");
        c.equal("a query", true, s.Execute("SELECT i, v, d, b, dt, tm, ts FROM t ORDER BY i"));
        c.equal("getColumnCount", 7, s.getColumnCount());
        c.equal("getColumnName", "v", s.getColumnName(2));
        c.equal("getColumnType of the VARCHAR", 12, s.getColumnType(2));
        c.equal("next: the first row", true, s.next());
        c.equal("getInt", 1, s.getInt(1));
        c.equal("getInt again reads the column again", 1, s.getInt(1));
        String v = s.getString(2);
        c.equal("a long VARCHAR comes back whole", LONG_TEXT, v);
        c.equal("getDouble", 1.5, s.getDouble(3));
        c.equal("getBytes", "[0, -1, 16]", Arrays.toString(s.getBytes(4)));
        c.equal("getDate", "[1999, 12, 31]", Arrays.toString(s.getDate(5)));
        c.equal("getTime", "[23, 59, 58]", Arrays.toString(s.getTime(6)));
        c.equal("getTimestamp gives seven fields", "[2001, 2, 3, 4, 5, 6, 0]", Arrays.toString(s.getTimestamp(7)));
        SQLException e = c.expectThrow("getBytes on an INTEGER", () -> s.getBytes(1));
        if (e != null) {
            c.equal("getBytes on an INTEGER message", "Unsupported format for getBytes", e.getMessage());
            c.equal("getBytes on an INTEGER SQLSTATE", "22000", e.getSQLState());
        }
        c.equal("next: the second row", true, s.next());
        c.equal("getDouble on NULL", 0.0, s.getDouble(3));
        c.equal("_sql_wasnull after NULL", 1L, s._sql_wasnull);
        c.equal("getInt on a value", 2, s.getInt(1));
        c.equal("_sql_wasnull after a value", 0L, s._sql_wasnull);
        s._sql_wasnull = 7;
        c.equal("getString on NULL", null, s.getString(2));
        c.equal("getString leaves _sql_wasnull", 7L, s._sql_wasnull);
        c.equal("getBytes of an empty value", "[]", Arrays.toString(s.getBytes(4)));
        c.equal("getDate on NULL", null, s.getDate(5));
        c.equal("next: no more rows", false, s.next());
        // No row after the last one: the getters throw, whatever the columns
        // still hold.
        for (Checks.Call get : new Checks.Call[] {() -> s.getInt(1), () -> s.getString(2), () -> s.getDouble(3)}) {
            SQLException none = c.expectThrow("a getter after the last row", get);
            if (none != null) c.equal("a getter after the last row SQLSTATE", "24000", none.getSQLState());
        }

        // A TEXT column holding a timestamp reads as the timestamp, its date
        // (the time dropped is told by a warning) and its time.
        s.Execute("CREATE TEMP TABLE tx (x TEXT)");
        s.Execute("INSERT INTO tx VALUES ('2001-02-03 04:05:06')");
        c.equal("a TEXT column of a timestamp", true, s.Execute("SELECT x FROM tx") && s.next());
        c.equal("getTimestamp of the text", "[2001, 2, 3, 4, 5, 6, 0]", Arrays.toString(s.getTimestamp(1)));
        c.equal("getTime of the text", "[4, 5, 6]", Arrays.toString(s.getTime(1)));
        c.equal("getDate of the text", "[2001, 2, 3]", Arrays.toString(s.getDate(1)));

        e = c.expectThrow("a duplicate key", () -> s.Execute("INSERT INTO t (i) VALUES (1)"));
        if (e != null) {
            c.equal("duplicate key SQLSTATE", "23000", e.getSQLState());
            c.check("duplicate key message is the peer's", e.getMessage().contains("UNIQUE"), e.getMessage());
        }

        // The handle that ran the query runs the texts without a result.
        k.internalSetAutoCommit(false);
        c.equal("getAutoCommit off", false, k.getAutoCommit());
        s.Execute("INSERT INTO t (i) VALUES (3)");
        c.equal("a statement starts the local transaction", 1, k._transactionLevel);
        k.internalRollback();
        c.equal("rollback ends it", 0, k._transactionLevel);
        s.Execute("SELECT COUNT(*) FROM t");
        s.next();
        c.equal("the rolled back row is gone", 2, s.getInt(1));
        s.Execute("INSERT INTO t (i) VALUES (4)");
        k.internalCommit();
        c.equal("commit ends it", 0, k._transactionLevel);
        k.internalSetAutoCommit(true);

        // SQL text of any length: what the metadata says the server takes.
        String letters = repeat("abcdefghij", 100000);
        c.equal("Execute of a text of 100,012 characters", true, s.Execute("SELECT '" + letters + "'"));
        c.equal("its value", true, s.next() && letters.equals(s.getString(1)));
        qvclistmt prepared = new qvclistmt(k);
        prepared.doPrepareQuery("SELECT ?, '" + letters + "'", false);
        prepared.setInt(1, 5);
        c.equal("doPrepareQuery of a text of 100,015 characters", true, prepared.Execute() && prepared.next());
        c.equal("its value", letters, prepared.getString(2));
        prepared.closeStmt();
        c.check("getMaxStatementLength is beyond them", k.getMaxStatementLength() == 0
                || k.getMaxStatementLength() > 100015, String.valueOf(k.getMaxStatementLength()));

        s.closeStmt();
        s.Execute("CREATE TEMP TABLE u (v VARCHAR(10))");
        s.Execute("INSERT INTO u VALUES ('" + ASTRAL + "')");
        s.Execute("SELECT hex(v) FROM u");
        s.next();
        c.equal("U+1F600 reaches the server as UTF-8", "F09F9880", s.getString(1));
        s.Execute("SELECT CAST(X'F09F9880' AS TEXT)");
        s.next();
        c.equal("U+1F600 comes back as a surrogate pair", ASTRAL, s.getString(1));

        s.closeStmt();
        c.equal("closeStmt clears _sql_hstmt", 0L, s._sql_hstmt);
        k.closeConnection();
        k.freeCLI();
    }

    // ---- Prepared statements, catalogs and metadata against the peer ----

    static qvcli connected() throws Exception {
        qvcli k = new qvcli();
        k.initCLI();
        open(k, prop("user"), prop("password"), prop("dsn"), "");
        return k;
    }

    /** The JDBC code of an ODBC 2 type code, as the driver maps it. */
    static int jdbcOf(int odbc) {
        switch (odbc) {
            case -10: case -1: return -1;
            case -9: case 12: return 12;
            case -8: case 1: return 1;
            case 9: case 91: return 91;
            case 10: case 92: return 92;
            case 11: case 93: return 93;
            default: return (odbc >= -7 && odbc <= -2) || (odbc >= 2 && odbc <= 8) ? odbc : 1111;
        }
    }

    static void prepared(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        // The catalog lists it: a table of the database, made anew.
        s.Execute("DROP TABLE IF EXISTS jdbc_checks_p");
        s.Execute("CREATE TABLE jdbc_checks_p (i INTEGER, s SMALLINT, f REAL, d DOUBLE, v VARCHAR(100), b BLOB, "
                + "dt DATE, tm TIME, ts TIMESTAMP(9))");
        qvclistmt ins = new qvclistmt(k);
        ins.doPrepareQuery("INSERT INTO jdbc_checks_p VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", false);
        c.equal("markers counted", 9L, ins._sql_numParams);
        long sum = 0;
        for (int i = 0; i < 1000; i++) {
            ins.setInt(1, i);
            ins.setShort(2, (short) (i % 100));
            ins.setFloat(3, i + 0.5f);
            ins.setDouble(4, i * 1.25);
            if (i % 10 == 0) ins.setNull(5);
            else ins.setString(5, "v" + i + ASTRAL);
            ins.setBytes(6, new byte[] {(byte) i, 1});
            ins.setDate(7, 2000, 1 + i % 12, 1 + i % 28);
            ins.setTime(8, i % 24, i % 60, 0);
            ins.setTimestamp(9, 2001, 2, 3, 4, 5, 6, 123456789);
            if (ins.Execute()) throw new Checks.Stop("an INSERT with a result set");
            sum += i;
        }
        qvclistmt upd = new qvclistmt(k);
        upd.doPrepareQuery("UPDATE jdbc_checks_p SET s = s WHERE i = ?", false);
        upd.setInt(1, -1);
        c.equal("a prepared UPDATE of no row is no query", false, upd.Execute());
        c.equal("its update count", 0, upd.getUpdateCount());
        upd.setInt(1, 7);
        c.equal("of one row", false, upd.Execute());
        c.equal("its update count of 1", 1, upd.getUpdateCount());
        upd.closeStmt();
        s.Execute("SELECT COUNT(*), SUM(i), COUNT(v) FROM jdbc_checks_p");
        s.next();
        c.equal("1,000 rows inserted", 1000, s.getInt(1));
        c.equal("every value of i", (int) sum, s.getInt(2));
        c.equal("a NULL every tenth row", 900, s.getInt(3));
        s.Execute("SELECT i, s, f, d, v, b, dt, tm, ts FROM jdbc_checks_p WHERE i = 7");
        c.equal("a row read back", true, s.next());
        c.equal("setShort", (short) 7, s.getShort(2));
        c.equal("setFloat", 7.5f, s.getFloat(3));
        c.equal("setDouble", 8.75, s.getDouble(4));
        c.equal("setString", "v7" + ASTRAL, s.getString(5));
        c.equal("setBytes", "[7, 1]", Arrays.toString(s.getBytes(6)));
        c.equal("setDate", "[2000, 8, 8]", Arrays.toString(s.getDate(7)));
        c.equal("setTime", "[7, 7, 0]", Arrays.toString(s.getTime(8)));
        c.equal("setTimestamp keeps its whole fraction", "[2001, 2, 3, 4, 5, 6, 123456789]",
                Arrays.toString(s.getTimestamp(9)));
        // The description of a row of every type agrees with the server's.
        String[] names = new String[9];
        int[] types = new int[9];
        for (int col = 1; col <= 9; col++) {
            names[col - 1] = s.getColumnName(col);
            types[col - 1] = s.getColumnType(col);
        }
        qvclistmt q = new qvclistmt(k);
        q.Execute("SELECT COLUMN_NAME, DATA_TYPE FROM QV_COLUMNS WHERE TABLE_NAME = 'jdbc_checks_p' "
                + "ORDER BY ORDINAL_POSITION");
        int described = 0;
        for (int col = 1; col <= 9 && q.next(); col++, described++) {
            c.equal("column " + col + " name", q.getString(1), names[col - 1]);
            c.equal("column " + col + " type", jdbcOf(q.getInt(2)), types[col - 1]);
        }
        c.equal("the server's catalog describes every column", 9, described);
        // A text run directly after a prepared execution has no arguments.
        c.equal("SELECT 1 on the prepared statement's object", true, ins.Execute("SELECT 1"));
        ins.clearParameters();
        c.equal("clearParameters frees the records", 0L, ins._sql_paramDataArray);

        // '?' and ':' in a comment, a literal or a quoted name are no
        // markers: such a text runs with no parameter set, and a prepared
        // one counts the markers outside them alone.
        qvclistmt comments = new qvclistmt(k);
        c.equal("a text with '?' in a comment runs", true, comments.Execute("SELECT 1 -- is it?"));
        c.equal("and has its row", true, comments.next());
        c.equal("of its value", 1, comments.getInt(1));
        c.equal("a text with ':' and '?' in a comment and a literal runs", true,
                comments.Execute("SELECT 2 /* a :name, and why? */, '?:' -- note: a colon"));
        c.equal("and has its row too", true, comments.next());
        c.equal("of its values", "?:", comments.getString(2));
        qvclistmt marker = new qvclistmt(k);
        marker.doPrepareQuery("SELECT ? -- why? :a", false);
        c.equal("one marker beside those in the comment", 1L, marker._sql_numParams);
        marker.setInt(1, 7);
        c.equal("which takes its parameter", true, marker.Execute());
        c.equal("and gives it back", true, marker.next());
        c.equal("as its value", 7, marker.getInt(1));
        // A marker after a bracketed name holding "/*" right after a word: a
        // quoted name to the peer, the marker counted and its value sent.
        qvclistmt bracket = new qvclistmt(k);
        bracket.doPrepareQuery("SELECT 8 AS[x/*] WHERE 8 = ?", false);
        c.equal("the marker after a bracketed name", 1L, bracket._sql_numParams);
        bracket.setInt(1, 8);
        c.equal("takes its parameter", true, bracket.Execute());
        c.equal("and its row comes", true, bracket.next());
        c.equal("of its value", 8, bracket.getInt(1));
        // Markers after bracketed names that hold comment marks, after AS:
        // names wherever the text runs, so both markers are counted and
        // both values sent.
        bracket.doPrepareQuery("SELECT 9 AS[a/*], ? AS[b*/] WHERE 9 = ?", false);
        c.equal("both markers after the bracketed names", 2L, bracket._sql_numParams);
        bracket.setInt(1, 5);
        bracket.setInt(2, 9);
        c.equal("take their parameters", true, bracket.Execute());
        c.equal("and the row comes", true, bracket.next());
        c.equal("with the first value", 5, bracket.getInt(2));
        bracket.closeStmt();

        // A procedure with input and output parameters, defined anew.
        s.Execute("CREATE TABLE IF NOT EXISTS rdapeer_procedures (name TEXT, kind TEXT, seq INTEGER, body TEXT)");
        s.Execute("DELETE FROM rdapeer_procedures WHERE name IN ('jdbc_checks_addup', 'jdbc_checks_texts')");
        s.Execute("INSERT INTO rdapeer_procedures VALUES ('jdbc_checks_addup', 'IN', 1, 'a INTEGER'), "
                + "('jdbc_checks_addup', 'OUT', 2, 'total DECIMAL(10,2)'), "
                + "('jdbc_checks_addup', 'OUT', 3, 'nothing INTEGER'), ('jdbc_checks_addup', 'OUT', 4, 'twice DOUBLE'), "
                + "('jdbc_checks_addup', 'OUTPUT', 1, 'SELECT ?1 + 0.25, NULL, ?1 * 2.0')");
        qvclistmt call = new qvclistmt(k);
        call.doPrepareQuery("{CALL jdbc_checks_addup(?, ?, ?, ?)}", false);
        call.setInt(1, 5);
        call.registerOutParameter(2, 3, 2);
        call.registerOutParameter(3, 4, 0);
        call.registerOutParameter(4, 8, 0);
        c.equal("getParamType of a DECIMAL output", 12, call.getParamType(2));
        call.Execute();
        String total = call.getParamString(2);
        c.check("a DECIMAL output read by getParamString", total != null && Double.parseDouble(total) == 5.25,
                String.valueOf(total));
        c.equal("a NULL output reads 0", 0, call.getParamInt(3));
        c.equal("and sets _param_wasnull", 1L, call._param_wasnull);
        c.equal("getParamDouble", 10.0, call.getParamDouble(4));
        c.equal("_param_wasnull after a value", 0L, call._param_wasnull);

        // Text outputs of every character type are read by getParamString.
        s.Execute("INSERT INTO rdapeer_procedures VALUES ('jdbc_checks_texts', 'IN', 1, 'a TEXT'), "
                + "('jdbc_checks_texts', 'OUT', 2, 'c CHAR(8)'), ('jdbc_checks_texts', 'OUT', 3, 'v VARCHAR(20)'), "
                + "('jdbc_checks_texts', 'OUT', 4, 'l TEXT'), ('jdbc_checks_texts', 'OUT', 5, 'n VARCHAR(20)'), "
                + "('jdbc_checks_texts', 'OUTPUT', 1, 'SELECT upper(?1), ?1 || ''-v'', ?1 || ''-l'', NULL')");
        qvclistmt texts = new qvclistmt(k);
        texts.doPrepareQuery("{CALL jdbc_checks_texts(?, ?, ?, ?, ?)}", false);
        texts.setString(1, "x" + ASTRAL);
        texts.registerOutParameter(2, 1, 0);
        texts.registerOutParameter(3, 12, 0);
        texts.registerOutParameter(4, -1, 0);
        texts.registerOutParameter(5, 12, 0);
        c.equal("getParamType of a LONGVARCHAR output", -1, texts.getParamType(4));
        texts.Execute();
        c.equal("a CHAR output", "X" + ASTRAL, texts.getParamString(2));
        c.equal("a VARCHAR output", "x" + ASTRAL + "-v", texts.getParamString(3));
        c.equal("a LONGVARCHAR output", "x" + ASTRAL + "-l", texts.getParamString(4));
        c.equal("a NULL VARCHAR output", null, texts.getParamString(5));
        texts.closeStmt();

        // setString keeps the Java string's length: U+0000 inside it, and any
        // number of characters, arrive whole in TEXT and NTEXT columns.
        s.Execute("CREATE TEMP TABLE nul (t TEXT, n NTEXT)");
        StringBuilder tens = new StringBuilder();
        for (int i = 0; i < 500; i++) tens.append("0123456789");
        String withNul = "ab\u0000cd" + ASTRAL;
        String longer = tens + "\u0000" + tens;
        qvclistmt put = new qvclistmt(k);
        put.doPrepareQuery("INSERT INTO nul VALUES (?, ?)", false);
        for (String v : new String[] {withNul, longer}) {
            put.setString(1, v);
            put.setString(2, v);
            put.Execute();
        }
        put.setString(1, withNul);
        c.equal("getParamString of a value set with U+0000", withNul, put.getParamString(1));
        put.closeStmt();
        s.Execute("SELECT hex(t), hex(n), length(CAST(t AS BLOB)), length(CAST(n AS BLOB)) FROM nul ORDER BY rowid");
        c.equal("setString with U+0000 into TEXT", true, s.next() && "6162006364F09F9880".equals(s.getString(1)));
        c.equal("setString with U+0000 into NTEXT", "6162006364F09F9880", s.getString(2));
        c.equal("setString of 10,001 characters into TEXT", true, s.next() && s.getInt(3) == 10001);
        c.equal("setString of 10,001 characters into NTEXT", 10001, s.getInt(4));
        s.closeResultSet();

        // What setString writes, getString reads back whole, from every
        // character type: U+0000 anywhere, characters above U+FFFF on both
        // sides of the edges of the pieces getString reads (4,092
        // characters each), lengths about a piece and far beyond.
        List<String> values = new ArrayList<>(Arrays.asList("", "a", "\u0000", "\u0000\u0000x\u0000", withNul, longer,
                ASTRAL + "\u0000" + ASTRAL, "v7" + ASTRAL));
        for (int n : new int[] {4091, 4092, 4093, 4094, 4096, 8184, 8185, 100000}) {
            values.add(codePoints(n, "abc\u0000" + ASTRAL + "\u0000\u00e9"));
            values.add(codePoints(n, "\u0000"));
        }
        values.add(codePoints(4091, "x") + ASTRAL + "y");
        values.add(codePoints(4092, "x") + ASTRAL + "y");
        values.add(codePoints(8186, ASTRAL));
        s.Execute("CREATE TEMP TABLE back (t TEXT, n NTEXT, v VARCHAR(200000), nv NVARCHAR(200000))");
        qvclistmt back = new qvclistmt(k);
        back.doPrepareQuery("INSERT INTO back VALUES (?, ?, ?, ?)", false);
        for (String v : values) {
            for (int p = 1; p <= 4; p++) back.setString(p, v);
            back.Execute();
        }
        back.closeStmt();
        String[] columnTypes = {"TEXT", "NTEXT", "VARCHAR", "NVARCHAR"};
        StringBuilder wrong = new StringBuilder();
        s.Execute("SELECT t, n, v, nv FROM back ORDER BY rowid");
        for (int i = 0; i < values.size(); i++) {
            if (!s.next()) throw new Checks.Stop("row " + i + " is missing");
            for (int col = 1; col <= 4; col++) {
                String got = s.getString(col);
                if (!values.get(i).equals(got))
                    wrong.append(String.format("value %d (%d units) from %s: %s units; ", i, values.get(i).length(),
                            columnTypes[col - 1], got == null ? "null" : String.valueOf(got.length())));
            }
        }
        s.closeResultSet();
        c.equal("getString reads back whole each of " + values.size() + " values setString wrote", "",
                wrong.toString());

        // 1,000 re-prepares on one object: each earlier statement released.
        qvclistmt again = new qvclistmt(k);
        for (int i = 0; i < 1000; i++) again.doPrepareQuery("SELECT ? + " + i, false);
        again.setInt(1, 1);
        again.Execute();
        again.next();
        c.equal("the last of 1,000 prepares runs", 1000, again.getInt(1));
        again.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    /** The text values of one column of the rows a catalog native opened. */
    static List<String> column(qvclistmt s, int col) throws SQLException {
        List<String> out = new ArrayList<>();
        while (s.next()) out.add(s.getString(col));
        s.closeResultSet();
        return out;
    }

    static List<String> query(qvclistmt s, String sql) throws SQLException {
        s.Execute(sql);
        return column(s, 1);
    }

    // The catalog group's tables and procedure.
    static final String CUST = "jdbc_checks_cust";
    static final String ORDERS = "jdbc_checks_orders";
    static final String LINES = "jdbc_checks_lines";
    static final String TOTAL = "jdbc_checks_total";

    static void catalog(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        // Tables of the database, which the catalog lists, made anew.
        for (String t : new String[] {CUST, ORDERS, LINES}) s.Execute("DROP TABLE IF EXISTS " + t);
        s.Execute("CREATE TABLE " + CUST + " (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL)");
        s.Execute("CREATE TABLE " + ORDERS + " (id INTEGER PRIMARY KEY, cust INTEGER REFERENCES " + CUST + "(id), "
                + "placed DATE)");
        s.Execute("CREATE TABLE " + LINES + " (ord INTEGER REFERENCES " + ORDERS + "(id), n INTEGER, "
                + "qty DECIMAL(10,2), PRIMARY KEY (ord, n))");
        s.Execute("CREATE UNIQUE INDEX " + CUST + "_name ON " + CUST + " (name)");
        s.Execute("CREATE TABLE IF NOT EXISTS rdapeer_procedures (name TEXT, kind TEXT, seq INTEGER, body TEXT)");
        s.Execute("DELETE FROM rdapeer_procedures WHERE name = '" + TOTAL + "'");
        s.Execute("INSERT INTO rdapeer_procedures VALUES ('" + TOTAL + "', 'IN', 1, 'o INTEGER'), "
                + "('" + TOTAL + "', 'OUT', 2, 't DECIMAL(10,2)'), ('" + TOTAL + "', 'OUTPUT', 1, 'SELECT 1')");
        qvclistmt m = new qvclistmt(k);
        qvclistmt q = new qvclistmt(k);

        m.getTables(null, null, "%", null);
        List<String> tables = column(m, 3);
        for (String t : query(q, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'rdapeer%'"))
            c.check("getTables lists " + t, tables.contains(t), tables.toString());
        m.getColumns(null, null, ORDERS, "%");
        c.equal("getColumns", query(q, "SELECT name FROM pragma_table_info('" + ORDERS + "') ORDER BY cid"),
                column(m, 4));
        m.getPrimaryKeys(null, null, LINES);
        c.equal("getPrimaryKeys",
                query(q, "SELECT name FROM pragma_table_info('" + LINES + "') WHERE pk > 0 ORDER BY pk"), column(m, 4));
        m.getImportedKeys(null, null, ORDERS);
        c.equal("getImportedKeys: the primary-key table", Arrays.asList(CUST), column(m, 3));
        m.getExportedKeys(null, null, CUST);
        c.equal("getExportedKeys: the foreign-key table", Arrays.asList(ORDERS), column(m, 7));
        m.getCrossReference(null, null, ORDERS, null, null, LINES);
        c.equal("getCrossReference: the foreign-key column", Arrays.asList("ord"), column(m, 8));
        m.getIndexInfo(null, null, CUST, true, false);
        List<String> indexes = column(m, 6);
        c.check("getIndexInfo (unique) names " + CUST + "_name", indexes.contains(CUST + "_name"), indexes.toString());
        m.getTypeInfo();
        // DatabaseMetaData's names, whatever an ODBC application is told.
        c.equal("getTypeInfo names its third column", "PRECISION", m.getColumnName(3));
        List<String> types = column(m, 1);
        c.check("getTypeInfo lists types", types.size() >= 5, types.toString());
        m.getTableTypes();
        // A database of views too lists VIEW.
        List<String> tableTypes = column(m, 1);
        c.check("getTableTypes: each type once, in its one column, TABLE among them",
                tableTypes.contains("TABLE") && new java.util.HashSet<>(tableTypes).size() == tableTypes.size(),
                tableTypes.toString());
        m.getProcedures(null, null, "%");
        c.check("getProcedures lists " + TOTAL, column(m, 3).contains(TOTAL), "");
        m.getProcedureColumns(null, null, TOTAL, "%");
        c.equal("getProcedureColumns", 2, column(m, 4).size());
        // The texts behind these go to the server with the criteria asked
        // for (the test reads them from the peer's record).
        m.getTables(null, null, CUST, null);
        c.equal("getTables with a null catalog", Arrays.asList(CUST), column(m, 3));
        m.getTables("", null, CUST, null);
        column(m, 3);
        m.getVersionColumns(null, null, CUST);
        column(m, 2);
        qvclistmt fresh = new qvclistmt(k);
        fresh.getSchemas();
        c.check("getSchemas allocates its statement", fresh._sql_hstmt != 0, "");
        column(fresh, 1);
        k.closeConnection();
        k.freeCLI();
    }

    static final java.util.Set<String> CONNECTION_NATIVES = new java.util.HashSet<>(Arrays.asList("initStaticVarsCLI",
            "initCLI", "freeCLI", "openConnectionWithProperties", "closeConnection", "nativeSql",
            "internalSetAutoCommit", "getAutoCommit", "internalCommit", "internalRollback", "setReadOnly",
            "isReadOnly", "setCatalog", "getCatalog", "setTransactionIsolation", "getTransactionIsolation",
            "isConnected", "getSubProtocol", "getTraceFileName", "getTraceLevel"));

    static void metadata(Checks c) throws Exception {
        qvcli k = connected();
        int called = 0;
        for (Method m : qvcli.class.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers()) || CONNECTION_NATIVES.contains(m.getName())) continue;
            Object[] args = new Object[m.getParameterCount()];
            if (m.getName().equals("supportsTransactionIsolationLevel")) args = new Object[] {2};
            if (m.getName().equals("supportsSpecificConvert")) args = new Object[] {4, 12};
            try {
                m.invoke(k, args);
                called++;
            } catch (java.lang.reflect.InvocationTargetException e) {
                // A type the server's information table has no row for is
                // refused by the driver (HYC00 in the ODBC 3 environment
                // the natives get); that is an answer too.
                Throwable t = e.getCause();
                if (t instanceof SQLException && "HYC00".equals(((SQLException) t).getSQLState())
                        && t.getMessage().contains("Driver not Capable")) {
                    System.out.println("REFUSED " + m.getName() + ": " + t.getMessage());
                    called++;
                } else {
                    c.fail(m.getName(), t.toString());
                }
            }
        }
        c.equal("every metadata native called, answered or refused as not capable", 118, called);
        c.equal("getURL", "jdbc:" + k.getSubProtocol() + ":" + prop("dsn"), k.getURL());
        k.closeConnection();
        k.freeCLI();
    }

    static void diagnostics(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        c.expectError("the last of three records", "[Quenlow][Varenta JDBC]third", "HY000", 0,
                () -> s.Execute("CALL rdapeer_diagnostics('42000', 7, 'first', '42S02', 0, 'second', "
                        + "'HY000', 0, 'third')"));
        c.equal("no connection marked", 0, k.badMarks);
        c.expectError("40001 second of three", "[Quenlow][Varenta JDBC]deadlock", "40001", 0,
                () -> s.Execute("CALL rdapeer_diagnostics('42000', 7, 'first', '40001', 0, 'deadlock', "
                        + "'HY000', 0, 'third')"));
        c.equal("markConnectionAsBad ran once", 1, k.badMarks);
        c.equal("isConnected after 40001", false, k.isConnected());
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();

        // A lone surrogate in the SQL text is no character: refused (22018)
        // as such a parameter is, executed or prepared; nothing stored.
        qvcli t = connected();
        qvclistmt u = new qvclistmt(t);
        u.Execute("CREATE TEMP TABLE lone (k INTEGER, v TEXT)");
        SQLException e = c.expectThrow("Execute of a text with a lone surrogate",
                () -> u.Execute("INSERT INTO lone VALUES (1, 'a\uD83Db')"));
        if (e != null) c.equal("Execute of a text with a lone surrogate: SQLSTATE", "22018", e.getSQLState());
        qvclistmt p = new qvclistmt(t);
        e = c.expectThrow("a prepared text with a lone surrogate", () -> {
            p.doPrepareQuery("INSERT INTO lone VALUES (2, '\uDE00')", false);
            return p.Execute();
        });
        if (e != null) c.equal("a prepared text with a lone surrogate: SQLSTATE", "22018", e.getSQLState());
        p.closeStmt();
        u.Execute("INSERT INTO lone VALUES (3, '" + ASTRAL + "')");
        // A text that ends inside a comment is refused (42000) before it is
        // sent, executed or prepared; the statement takes the next text. A
        // prepare refused so leaves nothing to execute: the statement
        // prepared before it does not run again.
        e = c.expectThrow("Execute of a text ending inside a comment", () -> u.Execute("DELETE FROM lone /* open"));
        if (e != null) c.equal("Execute of a text ending inside a comment: SQLSTATE", "42000", e.getSQLState());
        qvclistmt q = new qvclistmt(t);
        q.doPrepareQuery("INSERT INTO lone VALUES (4, 'x')", false);
        q.Execute();
        e = c.expectThrow("a prepared text ending inside a comment", () -> {
            q.doPrepareQuery("DELETE FROM lone /* open", false);
            return null;
        });
        if (e != null) c.equal("a prepared text ending inside a comment: SQLSTATE", "42000", e.getSQLState());
        e = c.expectThrow("Execute after a refused prepare", () -> q.Execute());
        if (e != null) c.equal("Execute after a refused prepare: SQLSTATE", "HY010", e.getSQLState());
        q.closeStmt();
        // A bracketed name holding "/*" right after a word or a ")" is a
        // quoted name to the peer, and the text is sent: it runs.
        c.equal("a bracketed name holding /* after AS runs", true,
                u.Execute("SELECT hex(v) AS[x/*] FROM lone WHERE k = 3") && u.next() && "F09F9880".equals(u.getString(1)));
        u.closeResultSet();
        c.equal("and after a )", true,
                u.Execute("SELECT (k)[x/*] FROM lone WHERE k = 4") && u.next() && u.getInt(1) == 4);
        u.closeResultSet();
        // A date that does not exist is refused (22007) with the
        // parameter's number and why; the statement runs with the next.
        qvclistmt d = new qvclistmt(t);
        d.doPrepareQuery("SELECT ?", false);
        d.setDate(1, 2026, 2, 30);
        e = c.expectThrow("a date that does not exist", () -> d.Execute());
        if (e != null) {
            c.equal("a date that does not exist: SQLSTATE", "22007", e.getSQLState());
            c.check("names the parameter and why",
                    e.getMessage().contains("Datetime field overflow - parameter 1: a field of its value is out of range"),
                    e.getMessage());
        }
        d.setDate(1, 2026, 2, 3);
        c.equal("the next date runs", true, d.Execute() && d.next() && "2026-02-03".equals(d.getString(1)));
        d.closeStmt();
        u.Execute("SELECT k, hex(v) FROM lone ORDER BY k");
        c.equal("only the text with a pair and the one prepared insert are stored", true, u.next() && u.getInt(1) == 3
                && "F09F9880".equals(u.getString(2)) && u.next() && u.getInt(1) == 4 && !u.next());
        u.closeStmt();
        t.closeConnection();
        t.freeCLI();
    }

    static void gone(Checks c) throws Exception {
        if (System.getProperty("peer.pid") == null || System.getProperty("peer.port") == null) {
            c.skip("gone", "it ends the server, which the properties peer.pid and peer.port name: "
                    + "a server of the caller's own only");
            return;
        }
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        c.equal("a query before", true, s.Execute("SELECT 1"));
        s.closeStmt();
        // A second connection with a transaction of its own open.
        qvcli m = connected();
        m.internalSetAutoCommit(false);
        qvclistmt w = new qvclistmt(m);
        c.equal("an INSERT of the open transaction", false, w.Execute("CREATE TEMP TABLE gone_t (i INTEGER)"));
        c.equal("its row", false, w.Execute("INSERT INTO gone_t VALUES (1)"));
        endServer();
        c.expectThrow("the first statement after the server went", () -> {
            qvclistmt first = new qvclistmt(k);
            first.doPrepareQuery("SELECT 1", false);
            return first.Execute();
        });
        // Autocommit switched on would commit the open transaction: no
        // commit of it reached the server, which kept nothing of it, and
        // the call says so, as a commit would.
        c.expectThrow("a statement of the open transaction after the server went", () -> w.Execute("SELECT 1"));
        SQLException on = c.expectThrow("autocommit switched on after the loss", () -> {
            m.internalSetAutoCommit(true);
            return null;
        });
        if (on != null) {
            c.equal("autocommit switched on: SQLSTATE", "08S01", on.getSQLState());
            c.check("autocommit switched on: the transaction is not stored",
                    on.getMessage().contains("the association ended before the transaction was committed: "
                            + "its changes are not stored"), on.getMessage());
        }
        m.closeConnection();
        m.freeCLI();
        String[] names = {"createStmt", "doPrepareQuery", "Execute", "getTables"};
        for (String name : names) {
            k._badConnection = false;
            k.badMarks = 0;
            qvclistmt fresh = new qvclistmt(k);
            SQLException e = c.expectThrow(name + " on the lost connection", () -> {
                switch (name) {
                    case "createStmt": return fresh.createStmt();
                    case "doPrepareQuery": fresh.doPrepareQuery("SELECT 1", false); return null;
                    case "Execute": return fresh.Execute("SELECT 1");
                    default: return fresh.getTables(null, null, "%", null);
                }
            });
            if (e == null) continue;
            c.equal(name + " throws the connection's SQLSTATE", "08S01", e.getSQLState());
            c.check(name + " throws the connection's message", e.getMessage().startsWith("[Quenlow][Varenta JDBC]"),
                    e.getMessage());
            c.equal(name + " marks the connection bad", 1, k.badMarks);
            c.equal(name + ": isConnected", false, k.isConnected());
            c.equal(name + " leaves no statement", 0L, fresh._sql_hstmt);
        }
        k.closeConnection();
        k.freeCLI();
    }

    /** Ends the server peer.pid as in a crash; returns once nothing listens on peer.port. */
    static void endServer() throws Exception {
        ProcessHandle peer = ProcessHandle.of(Long.parseLong(prop("peer.pid")))
                .orElseThrow(() -> new Checks.Stop("no process " + prop("peer.pid")));
        peer.destroyForcibly();
        int port = Integer.parseInt(prop("peer.port"));
        for (long end = System.nanoTime() + 10_000_000_000L;; Thread.sleep(20)) {
            try (java.net.Socket probe = new java.net.Socket("127.0.0.1", port)) {
                if (System.nanoTime() > end) throw new Checks.Stop("the server still listens");
            } catch (java.net.ConnectException e) {
                break;
            }
        }
    }

    /** The SQLSTATEs of the warnings chained on a statement, in order, and the chain taken off it. */
    static String takeWarnings(qvclistmt s) {
        StringBuilder states = new StringBuilder();
        for (SQLWarning w = s.warnings; w != null; w = w.getNextWarning()) {
            if (states.length() > 0) states.append(' ');
            states.append(w.getSQLState().isEmpty() ? "-" : w.getSQLState());
        }
        s.warnings = null;
        return states.toString();
    }

    /** A chained warning's message for a state, or null. */
    static String warningText(qvclistmt s, String state) {
        for (SQLWarning w = s.warnings; w != null; w = w.getNextWarning())
            if (state.equals(w.getSQLState())) return w.getMessage();
        return null;
    }

    static void stepGone(Checks c) throws Exception {
        if (System.getProperty("peer.pid") == null || System.getProperty("peer.port") == null) {
            c.skip("stepgone", "it ends the server, which the properties peer.pid and peer.port name: "
                    + "a server of the caller's own only");
            return;
        }
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        qvclistmt closed = new qvclistmt(k);
        s.Execute("CREATE TEMP TABLE sg (i INTEGER)");
        s.Execute("INSERT INTO sg WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250) "
                + "SELECT x FROM n");
        c.equal("a query of 250 rows", true, s.Execute("SELECT i FROM sg ORDER BY i"));
        c.equal("its first row", true, s.next());
        c.equal("another query's cursor", true, closed.Execute("SELECT i FROM sg ORDER BY i"));
        c.equal("its first row too", true, closed.next());
        endServer();
        // The close of a cursor open at the server cannot tell it: what the
        // close said is chained, then the method's own report.
        SQLException closing = null;
        try {
            closed.closeStmt();
        } catch (SQLException e) {
            closing = e;
        }
        if (closing != null) c.equal("closeStmt: the SQLSTATE", "", closing.getSQLState());
        String chain = takeWarnings(closed);
        c.check("closeStmt chains the lost link before its own report", chain.startsWith("08S01")
                && chain.endsWith("-"), chain + " " + closing);
        c.equal("closeStmt leaves no statement", 0L, closed._sql_hstmt);
        // The rows of the block at hand are read; the next block's request meets the loss.
        int rows = 1;
        SQLException failed = null;
        try {
            while (s.next() && rows < 1000) rows++;
        } catch (SQLException e) {
            failed = e;
        }
        c.check("next throws once the rows at hand are read", failed != null && rows < 250, "rows " + rows);
        if (failed != null) {
            c.equal("next: the message", "next", failed.getMessage());
            c.equal("next: the SQLSTATE", "", failed.getSQLState());
            c.equal("next: the native code", 0, failed.getErrorCode());
        }
        String lost = warningText(s, "08S01");
        c.check("next chains the lost link on the statement", lost != null && lost.startsWith("[Quenlow][Varenta JDBC]"),
                takeWarnings(s) + " " + lost);
        c.check("next marks the connection bad", k.badMarks >= 1, "marks " + k.badMarks);
        takeWarnings(s);
        c.expectError("getMoreResults on the lost link", "getMoreResults", "", 0, () -> s.getMoreResults());
        c.check("getMoreResults chains the lost link", warningText(s, "08S01") != null, takeWarnings(s));
        s.closeStmt();
        takeWarnings(s);
        k.closeConnection();
        k.freeCLI();
    }

    static void lockedReads(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        s.Execute("DROP TABLE IF EXISTS jdbc_checks_lr");
        s.Execute("CREATE TABLE jdbc_checks_lr (i INTEGER)");
        s.Execute("INSERT INTO jdbc_checks_lr WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                + "WHERE x < 250) SELECT x FROM n");
        for (int round = 1; round <= 40; round++) {
            int rows = 0;
            try {
                s.Execute("SELECT i FROM jdbc_checks_lr ORDER BY i FOR UPDATE");
                while (s.next()) rows++;
                System.out.println("STEP DONE " + round + " " + rows);
            } catch (SQLException e) {
                String text = warningText(s, "40000");
                System.out.println("STEP FAILED " + round + " " + rows + " [" + e.getMessage() + "|" + e.getSQLState()
                        + "|" + e.getErrorCode() + "] chained: " + takeWarnings(s) + " " + text);
            }
            takeWarnings(s);
            s.closeResultSet();
        }
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    static void traced(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        s.createStmt();
        s.setEscapeProcessing(true);
        c.equal("CREATE TABLE", false, s.Execute("CREATE TEMP TABLE tr (i INTEGER, v VARCHAR(10))"));
        c.equal("INSERT", false, s.Execute("INSERT INTO tr VALUES (1, 'one')"));
        c.equal("SELECT", true, s.Execute("SELECT i, v FROM tr"));
        c.equal("next", true, s.next());
        c.equal("getString", "one", s.getString(2));
        c.equal("next at the end", false, s.next());
        c.expectThrow("a failing statement", () -> s.Execute("SELEC wrong"));
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    /**
     * A server that rolls the transaction back on its own at the statement
     * holding "VALUES (2)": that statement throws HZ210, the connection goes
     * on, and the commit stores what came after it (table jdbc_checks_sr).
     * Then at the first FETCH of a query of 300 rows (its text holding
     * "fetched(i)"): ResultSet.next() throws past the first block, HZ210
     * chained on the statement, the commit after it succeeds and stores
     * nothing of the rolled-back transaction, and the next one goes on.
     */
    static void serverRollback(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        s.Execute("DROP TABLE IF EXISTS jdbc_checks_sr");
        s.Execute("CREATE TABLE jdbc_checks_sr (id INTEGER)");
        k.internalSetAutoCommit(false);
        s.Execute("INSERT INTO jdbc_checks_sr VALUES (1)");
        SQLException e = c.expectThrow("the statement the server's rollback met",
                () -> s.Execute("INSERT INTO jdbc_checks_sr VALUES (2)"));
        if (e != null) c.equal("its SQLSTATE", "HZ210", e.getSQLState());
        s.Execute("INSERT INTO jdbc_checks_sr VALUES (3)");
        k.internalCommit();
        s.Execute("INSERT INTO jdbc_checks_sr VALUES (4)");
        c.equal("the query the server's rollback meets", true, s.Execute(
                "WITH RECURSIVE fetched(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM fetched WHERE i < 300) SELECT i FROM fetched"));
        int[] rows = {0};
        SQLException f = c.expectThrow("the fetch the server's rollback met", () -> {
            while (s.next()) rows[0]++;
            return rows[0];
        });
        // next throws "next" with an empty state, the record chained on the
        // statement.
        if (f != null) c.equal("the fetch's records", "HZ210", takeWarnings(s));
        c.equal("the rows before it", true, rows[0] > 0 && rows[0] < 300);
        s.closeResultSet();
        k.internalCommit();
        s.Execute("INSERT INTO jdbc_checks_sr VALUES (5)");
        k.internalCommit();
        k.internalSetAutoCommit(true);
        s.Execute("SELECT group_concat(id) FROM jdbc_checks_sr");
        c.equal("what is stored", true, s.next() && "3,5".equals(s.getString(1)));
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    static void commitFailure(Checks c) throws Exception {
        for (int conn = 0; conn < 3; conn++) {
            qvcli k = connected();
            qvclistmt s = new qvclistmt(k);
            String table = "jdbc_checks_cf" + conn;
            s.Execute("DROP TABLE IF EXISTS " + table);
            s.Execute("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY)");
            qvclistmt prepared = new qvclistmt(k);
            prepared.doPrepareQuery("INSERT INTO " + table + " VALUES (?)", false);
            // Each connection writes with one kind of statement.
            for (int id = 1; id <= 40; id++) {
                try {
                    switch (conn) {
                        case 0:
                            s.Execute("INSERT INTO " + table + " VALUES (" + id + ")");
                            break;
                        case 1:
                            prepared.setInt(1, id);
                            prepared.Execute();
                            break;
                        default:
                            c.equal("INSERT ... RETURNING has a result", true,
                                    s.Execute("INSERT INTO " + table + " VALUES (" + id + ") RETURNING id"));
                            c.equal("its row", true, s.next());
                            c.equal("the row's value", id, s.getInt(1));
                            c.equal("its end", false, s.next());
                            s.closeResultSet();
                    }
                    System.out.println("ROW DONE " + conn + " " + id);
                } catch (SQLException e) {
                    System.out.println("ROW FAILED " + conn + " " + id + " " + e.getSQLState());
                }
            }
            prepared.closeStmt();
            s.closeStmt();
            k.closeConnection();
            k.freeCLI();
        }
    }

    static void heldCursor(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        qvclistmt w = new qvclistmt(k);
        s.Execute("DROP TABLE IF EXISTS jdbc_checks_held");
        s.Execute("CREATE TABLE jdbc_checks_held (id INTEGER PRIMARY KEY)");
        c.equal("INSERT ... RETURNING has a result", true,
                s.Execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250) "
                        + "INSERT INTO jdbc_checks_held SELECT x FROM n RETURNING id"));
        c.equal("its first row", true, s.next());
        try {
            w.Execute("INSERT INTO jdbc_checks_held VALUES (5000)");
            System.out.println("HELD write ok");
        } catch (SQLException e) {
            System.out.println("HELD write " + e.getSQLState());
        }
        int rows = 1;
        while (s.next()) rows++;
        c.equal("the rows read", 250, rows);
        s.closeResultSet();
        w.closeStmt();
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    static void returningPart(Checks c) throws Exception {
        qvcli k = connected();
        qvclistmt s = new qvclistmt(k);
        s.Execute("DROP TABLE IF EXISTS jdbc_checks_rp");
        s.Execute("CREATE TABLE jdbc_checks_rp (id INTEGER PRIMARY KEY)");
        for (int n = 1; n <= 6; n++) {
            try {
                c.equal("INSERT ... RETURNING has a result", true,
                        s.Execute("WITH RECURSIVE q(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM q WHERE x < 250) "
                                + "INSERT INTO jdbc_checks_rp SELECT " + (n * 1000) + " + x FROM q RETURNING id"));
                c.equal("its first row", true, s.next());
                s.closeResultSet();
                System.out.println("ROW DONE 0 " + n);
            } catch (SQLException e) {
                System.out.println("ROW FAILED 0 " + n + " " + e.getSQLState());
            }
        }
        s.closeStmt();
        k.closeConnection();
        k.freeCLI();
    }

    static void failedAutocommit(Checks c) throws Exception {
        qvcli a = connected();
        qvcli b = connected();
        qvclistmt sa = new qvclistmt(a);
        qvclistmt sb = new qvclistmt(b);
        // A table of the database, made anew, and left for a test to read.
        sa.Execute("DROP TABLE IF EXISTS jdbc_checks_fl");
        sa.Execute("CREATE TABLE jdbc_checks_fl (id INTEGER PRIMARY KEY, v VARCHAR(3))");
        sa.Execute("INSERT INTO jdbc_checks_fl VALUES (1, 'a')");
        try {
            sb.Execute("SELECT COUNT(*) FROM jdbc_checks_fl");
            sb.closeResultSet();
        } catch (SQLException e) {
            c.skip("failedautocommit", "the two connections do not share a database (" + e.getMessage()
                    + "): run it against rdapeer with --db");
            sa.closeStmt();
            sb.closeStmt();
            a.closeConnection();
            b.closeConnection();
            return;
        }
        String[] failing = {"INSERT INTO jdbc_checks_fl VALUES (1, 'b')", "INSERT INTO jdbc_checks_missing VALUES (1)",
            "INSERT INTO jdbc_checks_fl VALUES (2, 'long')"};
        int id = 10;
        for (String f : failing) {
            c.expectThrow(f, () -> sa.Execute(f));
            String insert = "INSERT INTO jdbc_checks_fl VALUES (" + id++ + ", 'b')";
            try {
                sb.Execute(insert);
                c.pass("the other connection's insert after " + f);
            } catch (SQLException e) {
                c.fail("the other connection's insert after " + f, e.getSQLState() + " " + e.getMessage());
            }
        }
        sa.closeStmt();
        sb.closeStmt();
        a.closeConnection();
        b.closeConnection();
        a.freeCLI();
        b.freeCLI();
    }
}
