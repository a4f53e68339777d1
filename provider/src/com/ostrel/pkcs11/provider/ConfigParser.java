package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Names;
import java.io.File;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.BiConsumer;

/**
 * Reads configuration text into a {@link ProviderConfig.Builder}.
 *
 * <p>The grammar: one {@code key = value} per line; {@code #} starts a comment that runs to the
 * end of the line (outside quotes); a value is one word, or a {@code "quoted"} text (in which
 * {@code \"} and {@code \\} stand for themselves). The values of {@code library},
 * {@code description}, {@code nssLibraryDirectory} and {@code nssSecmodDirectory} run to the end
 * of the line, spaces included, and the paths among them expand {@code ${property}} from the
 * system properties ({@code ${/}} is the file separator). Lists are {@code { a b c }}, over any
 * number of lines; {@code attributes(op, class, keyType) = { CKA_X = value ... }} gives
 * attributes. Numbers are decimal or {@code 0x} hex, and every Cryptoki number (slot IDs, list
 * indexes, attribute values) is a 32-bit unsigned {@code CK_ULONG}. Keys are case-sensitive;
 * a key may be given once, except {@code attributes}.
 *
 * <p>Every mistake raises a {@link ConfigException} with the line it is on and what to write
 * instead.
 */
final class ConfigParser {
    /** A mistake in the text, on a line (0 when it concerns the whole text). */
    static final class ConfigException extends IllegalArgumentException {
        private static final long serialVersionUID = 1L;
        final int line;

        ConfigException(int line, String reason) {
            super(reason);
            this.line = line;
        }
    }

    private enum Kind { WORD, QUOTED, PUNCT, EOL, EOF }

    private record Tok(Kind kind, String text, int line) {
        boolean is(char c) {
            return kind == Kind.PUNCT && text.charAt(0) == c;
        }

        String shown() {
            switch (kind) {
                case EOL: return "the end of the line";
                case EOF: return "the end of the text";
                case QUOTED: return "\"" + text + "\"";
                default: return "'" + text + "'";
            }
        }
    }

    private static final String PUNCT = "={}(),";
    private static final long ULONG_MAX = 0xFFFFFFFFL;

    private final String text;
    private final ProviderConfig.Builder b;
    private int pos;
    private int line = 1;
    private Tok peeked;
    private final Map<String, Integer> seen = new HashMap<>();
    private final Nss nss = new Nss();

    /** NSS's own keys, which together choose its software token, its database and its slot. */
    private static final class Nss {
        Boolean useSecmod;
        String libraryDirectory;
        String secmodDirectory;
        String module;
        String dbMode;
        boolean optimizeSpace;
    }

    /** The keys that put a configuration in NSS mode. */
    private static final List<String> NSS_MODE_KEYS = List.of("nssLibraryDirectory", "nssSecmodDirectory", "nssModule",
            "nssDbMode", "nssNetscapeDbWorkaround");
    /** The keys NSS mode chooses by itself. */
    private static final List<String> NOT_IN_NSS_MODE = List.of("library", "slot", "slotListIndex", "tokenLabel", "uri",
            "nssArgs", "initString", "nssUseSecmodTrust");

    private ConfigParser(String text, ProviderConfig.Builder b) {
        this.text = text;
        this.b = b;
    }

    /**
     * Reads a whole configuration text.
     *
     * @param text the text
     * @return a builder holding what the text sets
     * @throws ConfigException at the first mistake
     */
    static ProviderConfig.Builder parse(String text) {
        ConfigParser p = new ConfigParser(text, ProviderConfig.builder());
        p.file();
        return p.b;
    }

    // ---------------------------------------------------------------------------------------
    // Tokens

    private Tok next() {
        if (peeked != null) {
            Tok t = peeked;
            peeked = null;
            return t;
        }
        while (pos < text.length()) {
            char c = text.charAt(pos);
            if (c == '\n') {
                pos++;
                return new Tok(Kind.EOL, "\n", line++);
            }
            if (Character.isWhitespace(c)) {
                pos++;
            } else if (c == '#') {
                while (pos < text.length() && text.charAt(pos) != '\n') pos++;
            } else if (c == '"') {
                return new Tok(Kind.QUOTED, quoted(), line);
            } else if (PUNCT.indexOf(c) >= 0) {
                pos++;
                return new Tok(Kind.PUNCT, String.valueOf(c), line);
            } else {
                int start = pos;
                while (pos < text.length()) {
                    char d = text.charAt(pos);
                    if (Character.isWhitespace(d) || d == '#' || d == '"' || PUNCT.indexOf(d) >= 0) break;
                    pos++;
                }
                return new Tok(Kind.WORD, text.substring(start, pos), line);
            }
        }
        return new Tok(Kind.EOF, "", line);
    }

    private Tok peek() {
        if (peeked == null) peeked = next();
        return peeked;
    }

    /** A quoted text from the opening quote at {@code pos}; ends at its closing quote. */
    private String quoted() {
        StringBuilder out = new StringBuilder();
        pos++;
        while (pos < text.length()) {
            char c = text.charAt(pos++);
            if (c == '"') return out.toString();
            if (c == '\n') break;
            if (c == '\\' && pos < text.length() && (text.charAt(pos) == '"' || text.charAt(pos) == '\\')) {
                c = text.charAt(pos++);
            }
            out.append(c);
        }
        throw new ConfigException(line, "a quoted value is not closed: add the closing \" on the same line");
    }

    /**
     * The rest of the line as one value: its words and quoted parts as written, with the spaces
     * between them, up to a comment or the end of the line; null when nothing is there.
     */
    private String restOfLine() {
        if (peeked != null) throw new IllegalStateException("rest of line after a peek");
        StringBuilder out = new StringBuilder();
        int kept = 0; // length of out up to its last character that is not an unquoted blank
        while (pos < text.length()) {
            char c = text.charAt(pos);
            if (c == '\n' || c == '#') break;
            if (c == '"') {
                out.append(quoted());
                kept = out.length();
            } else {
                pos++;
                if (Character.isWhitespace(c)) {
                    if (out.length() > 0) out.append(c);
                } else {
                    out.append(c);
                    kept = out.length();
                }
            }
        }
        out.setLength(kept);
        return kept == 0 ? null : out.toString();
    }

    // ---------------------------------------------------------------------------------------
    // Entries

    private void file() {
        for (Tok t = next(); t.kind != Kind.EOF; t = next()) {
            if (t.kind == Kind.EOL) continue;
            if (t.kind != Kind.WORD) {
                throw new ConfigException(t.line, "a key is expected at the start of the line, not " + t.shown());
            }
            entry(t);
        }
        nssMode();
    }

    /**
     * In NSS mode the module is NSS's software token (in {@code nssLibraryDirectory}, else on the
     * loader's path), initialised with the database in {@code nssSecmodDirectory}, and the slot
     * is its key store (slot 2) or its crypto token (slot 1), as {@code nssModule} says.
     */
    private void nssMode() {
        boolean on = nss.useSecmod != null ? nss.useSecmod : NSS_MODE_KEYS.stream().anyMatch(seen::containsKey);
        if (nss.useSecmod == Boolean.FALSE) {
            for (String k : NSS_MODE_KEYS) {
                if (seen.containsKey(k)) {
                    throw new ConfigException(seen.get(k), k + " works in NSS mode only, which nssUseSecmod = false"
                            + " (line " + seen.get("nssUseSecmod") + ") turns off");
                }
            }
        }
        if (!on) return;
        for (String k : NOT_IN_NSS_MODE) {
            if (seen.containsKey(k)) {
                throw new ConfigException(seen.get(k), k + " must not be given in NSS mode (set by "
                        + NSS_MODE_KEYS.stream().filter(seen::containsKey).findFirst().orElse("nssUseSecmod = true")
                        + "): NSS mode chooses the module, its slot and its initialisation string from nssLibraryDirectory,"
                        + " nssSecmodDirectory, nssModule and nssDbMode");
            }
        }
        String mode = nss.dbMode == null ? "readWrite" : nss.dbMode;
        boolean noDb = mode.equals("noDb");
        if (!noDb && nss.secmodDirectory == null) {
            throw new ConfigException(0, "NSS mode needs nssSecmodDirectory, the folder of NSS's database"
                    + " (or nssDbMode = noDb for none)");
        }
        String file = System.mapLibraryName("softokn3");
        b.library(nss.libraryDirectory == null ? file : nss.libraryDirectory + File.separator + file);
        List<String> flags = new java.util.ArrayList<>();
        if (mode.equals("readOnly")) flags.add("readOnly");
        if (noDb) flags.addAll(List.of("noCertDB", "noModDB"));
        if (nss.optimizeSpace) flags.add("optimizeSpace");
        b.initString("configdir='" + (noDb ? "" : nss.secmodDirectory) + "' certPrefix='' keyPrefix=''"
                + " secmod='secmod.db' flags=" + String.join(",", flags));
        String module = nss.module != null ? nss.module : noDb ? "crypto" : "keystore";
        b.slotId(module.equals("keystore") ? NSS_KEYSTORE_SLOT : NSS_CRYPTO_SLOT);
    }

    /** The slot IDs of NSS's software token: its crypto services and its key store. */
    private static final int NSS_CRYPTO_SLOT = 1;
    private static final int NSS_KEYSTORE_SLOT = 2;

    private void entry(Tok key) {
        if (key.text.equals("attributes")) {
            attributes(key);
            return;
        }
        Key k = KEYS.get(key.text);
        if (k == null) throw new ConfigException(key.line, unknownKey(key.text));
        Integer before = seen.put(key.text, key.line);
        if (before != null) {
            throw new ConfigException(key.line, key.text + " is given twice (first on line " + before
                    + "): keep one of them");
        }
        equalsSign(key.text);
        k.read.accept(this, key);
    }

    private static String unknownKey(String key) {
        List<String> known = new java.util.ArrayList<>(KEYS.keySet());
        known.add("attributes");
        for (String k : known) {
            if (k.equalsIgnoreCase(key)) return "unknown key '" + key + "': keys are case-sensitive, write '" + k + "'";
        }
        for (String k : known) {
            if (distance(k, key) <= 2) return "unknown key '" + key + "': did you mean '" + k + "'?";
        }
        return "unknown key '" + key + "'; the keys are " + String.join(", ", known);
    }

    /** The edit distance of two short texts. */
    private static int distance(String a, String b) {
        int[] row = new int[b.length() + 1];
        for (int j = 0; j <= b.length(); j++) row[j] = j;
        for (int i = 1; i <= a.length(); i++) {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.length(); j++) {
                int above = row[j];
                row[j] = Math.min(Math.min(row[j] + 1, row[j - 1] + 1), diagonal + (a.charAt(i - 1) == b.charAt(j - 1) ? 0 : 1));
                diagonal = above;
            }
        }
        return row[b.length()];
    }

    private void equalsSign(String key) {
        Tok t = next();
        if (!t.is('=')) throw new ConfigException(t.line, "'=' is expected after " + key + ", not " + t.shown());
    }

    /** One value (a word or a quoted text) that ends its line. */
    private String value(Tok key) {
        Tok t = next();
        if (t.kind != Kind.WORD && t.kind != Kind.QUOTED) {
            throw new ConfigException(t.line, "a value is expected after '" + key.text + " =', not " + t.shown());
        }
        endOfLine(key, t);
        return t.text;
    }

    private void endOfLine(Tok key, Tok value) {
        Tok t = peek();
        if (t.kind == Kind.EOL || t.kind == Kind.EOF) return;
        throw new ConfigException(t.line, "the value of " + key.text + " ends at " + value.shown() + ", but " + t.shown()
                + " follows on the same line; put a value with spaces in quotes, and each key on a line of its own");
    }

    /** A value that runs to the end of the line. */
    private String lineValue(Tok key) {
        String v = restOfLine();
        if (v == null) throw new ConfigException(key.line, "a value is expected after '" + key.text + " ='");
        return v;
    }

    /** A PKCS #11 URI that runs to the end of the line (or is quoted). */
    private com.ostrel.pkcs11.PKCS11URI uriValue(Tok key) {
        String v = lineValue(key);
        try {
            return com.ostrel.pkcs11.PKCS11URI.parse(v);
        } catch (com.ostrel.pkcs11.PKCS11URI.SyntaxException e) {
            throw new ConfigException(key.line, "uri = " + v + " is not a PKCS #11 URI: " + e.getMessage());
        }
    }

    /** A path that runs to the end of the line, with system properties expanded. */
    private String pathValue(Tok key) {
        return expand(lineValue(key), key.line);
    }

    private static String expand(String s, int line) {
        StringBuilder out = new StringBuilder();
        int i = 0;
        while (i < s.length()) {
            int open = s.indexOf("${", i);
            if (open < 0) {
                out.append(s, i, s.length());
                break;
            }
            int close = s.indexOf('}', open + 2);
            if (close < 0) throw new ConfigException(line, "'${' without its '}' in " + s);
            out.append(s, i, open);
            String name = s.substring(open + 2, close);
            String v = name.equals("/") ? File.separator : System.getProperty(name);
            if (v == null) {
                throw new ConfigException(line, "${" + name + "}: no system property " + name
                        + " is set (set it with -D" + name + "=..., or write the value itself)");
            }
            out.append(v);
            i = close + 1;
        }
        return out.toString();
    }

    private boolean bool(Tok key) {
        String v = value(key);
        if (v.equals("true")) return true;
        if (v.equals("false")) return false;
        throw new ConfigException(key.line, key.text + " = " + v + ": the value is true or false");
    }

    private String choice(Tok key, String... allowed) {
        String v = value(key);
        for (String a : allowed) {
            if (a.equals(v)) return v;
        }
        throw new ConfigException(key.line, key.text + " = " + v + ": the value is one of " + String.join(", ", allowed));
    }

    private int ulong(Tok key, String what) {
        return ulong(value(key), key.text, what, key.line);
    }

    /** A 32-bit unsigned number, decimal or 0x hex, as the int of its 32 bits. */
    static int ulong(String v, String key, String what, int line) {
        long n = number(v);
        if (n < 0) {
            throw new ConfigException(line, key + " = " + v + ": " + what
                    + " is a number, decimal or 0x hex, from 0 to 4294967295 (0xFFFFFFFF)");
        }
        if (n > ULONG_MAX) {
            throw new ConfigException(line, key + " = " + v + " is out of range: " + what
                    + " is a 32-bit unsigned number, from 0 to 4294967295 (0xFFFFFFFF)");
        }
        return (int) n;
    }

    /** The value of a decimal or 0x hex number; Long.MAX_VALUE when too large; -1 when not a number. */
    private static long number(String v) {
        boolean hex = v.length() > 2 && (v.startsWith("0x") || v.startsWith("0X"));
        String digits = hex ? v.substring(2) : v;
        if (digits.isEmpty()) return -1;
        for (int i = 0; i < digits.length(); i++) {
            if (Character.digit(digits.charAt(i), hex ? 16 : 10) < 0) return -1;
        }
        String significant = digits.replaceFirst("^0+(?=.)", "");
        if (significant.length() > (hex ? 15 : 18)) return Long.MAX_VALUE;
        return Long.parseLong(significant, hex ? 16 : 10);
    }

    /** A whole number of milliseconds, at least {@code min}. */
    private int millis(Tok key, int min) {
        String v = value(key);
        long n = number(v);
        if (n < 0 || n > Integer.MAX_VALUE) {
            throw new ConfigException(key.line, key.text + " = " + v + ": the value is a number of milliseconds, from "
                    + min + " to " + Integer.MAX_VALUE);
        }
        if (n < min) throw new ConfigException(key.line, key.text + " must be at least " + min + " ms, not " + v);
        return (int) n;
    }

    private int named(String v, PKCS11Names.Kind kind, String key, int line) {
        Integer known = kind.value(v);
        if (known != null) return known;
        if (number(v) < 0) {
            throw new ConfigException(line, "unknown " + kind.noun() + " " + v + " in " + key
                    + ": give a name the standard defines, or the number in decimal or 0x hex");
        }
        return ulong(v, key, "a " + kind.noun(), line);
    }

    /** A list of mechanisms, {@code { ... }}. */
    private void mechanisms(Tok key, java.util.function.IntConsumer into) {
        Tok open = next();
        if (!open.is('{')) {
            throw new ConfigException(open.line, key.text + " is a list: write " + key.text + " = { CKM_... CKM_... }");
        }
        for (Tok t = next(); !t.is('}'); t = next()) {
            if (t.kind == Kind.EOL) continue;
            if (t.kind == Kind.EOF) {
                throw new ConfigException(t.line, "the list of " + key.text + " opened on line " + open.line
                        + " is not closed: add '}'");
            }
            if (t.kind != Kind.WORD) {
                throw new ConfigException(t.line, "a mechanism is expected in " + key.text + ", not " + t.shown()
                        + " (mechanisms are separated by spaces or lines)");
            }
            into.accept(named(t.text, PKCS11Names.Kind.MECHANISM, key.text, t.line));
        }
        endOfLine(key, new Tok(Kind.PUNCT, "}", open.line));
    }

    // ---------------------------------------------------------------------------------------
    // attributes

    private void attributes(Tok key) {
        Tok t = next();
        if (t.is('=')) {
            Tok v = next();
            if (v.kind != Kind.WORD || !v.text.equals("compatibility")) {
                throw new ConfigException(v.line, "attributes = " + v.text + ": the only such form is"
                        + " 'attributes = compatibility'; else write attributes(operation, class, keyType) = { ... }");
            }
            endOfLine(key, v);
            for (AttributeRule r : COMPATIBILITY) b.attributes(r);
            return;
        }
        if (!t.is('(')) {
            throw new ConfigException(t.line, "'(' or '=' is expected after attributes, not " + t.shown()
                    + ": write attributes(operation, class, keyType) = { ... }");
        }
        String op = selector("operation");
        comma();
        String cls = selector("object class");
        comma();
        String type = selector("key type");
        Tok close = next();
        if (!close.is(')')) {
            throw new ConfigException(close.line, "')' is expected after the key type of attributes(...), not "
                    + close.shown() + ": attributes takes three parts, operation, class and keyType");
        }
        if (!op.equals(AttributeRule.GENERATE) && !op.equals(AttributeRule.IMPORT) && !op.equals(AttributeRule.ANY)) {
            throw new ConfigException(key.line, "unknown operation " + op + " in attributes(...): generate, import or *");
        }
        Integer objectClass = cls.equals("*") ? null : named(cls, PKCS11Names.Kind.OBJECT_CLASS, "attributes(...)", key.line);
        Integer keyType = type.equals("*") ? null : named(type, PKCS11Names.Kind.KEY_TYPE, "attributes(...)", key.line);
        equalsSign("attributes(...)");
        Tok open = next();
        if (!open.is('{')) {
            throw new ConfigException(open.line, "'{' is expected after attributes(...) =, not " + open.shown()
                    + ": write { CKA_... = value ... }");
        }
        Map<Integer, Object> values = new LinkedHashMap<>();
        for (Tok a = next(); !a.is('}'); a = next()) {
            if (a.kind == Kind.EOL) continue;
            if (a.kind == Kind.EOF) {
                throw new ConfigException(a.line, "the attributes opened on line " + open.line + " are not closed: add '}'");
            }
            if (a.kind != Kind.WORD) {
                throw new ConfigException(a.line, "an attribute (CKA_... = value) is expected, not " + a.shown());
            }
            int attr = named(a.text, PKCS11Names.Kind.ATTRIBUTE, "attributes(...)", a.line);
            Tok eq = next();
            if (!eq.is('=')) throw new ConfigException(eq.line, "'=' is expected after " + a.text + ", not " + eq.shown());
            Tok v = next();
            if (v.kind != Kind.WORD) {
                throw new ConfigException(v.line, "a value is expected for " + a.text + ", not " + v.shown()
                        + ": true, false, a number, 0h and hex bytes, or null");
            }
            values.put(attr, attributeValue(a.text, v));
        }
        endOfLine(key, new Tok(Kind.PUNCT, "}", open.line));
        try {
            b.attributes(new AttributeRule(op, objectClass, keyType, values));
        } catch (IllegalArgumentException e) {
            throw new ConfigException(key.line, e.getMessage());
        }
    }

    private String selector(String what) {
        Tok t = next();
        if (t.kind != Kind.WORD) {
            throw new ConfigException(t.line, "the " + what + " is expected in attributes(...), not " + t.shown());
        }
        return t.text;
    }

    private void comma() {
        Tok t = next();
        if (!t.is(',')) {
            throw new ConfigException(t.line, "',' is expected in attributes(operation, class, keyType), not " + t.shown());
        }
    }

    private static Object attributeValue(String attr, Tok v) {
        String s = v.text;
        if (s.equals("true")) return Boolean.TRUE;
        if (s.equals("false")) return Boolean.FALSE;
        if (s.equals("null")) return null;
        if (s.startsWith("0h")) return bytes(attr, s, v.line);
        if (number(s) >= 0) return ulong(s, attr, "a number value", v.line);
        throw new ConfigException(v.line, "unknown value " + s + " for " + attr
                + ": true, false, a number (decimal or 0x hex), bytes as 0h and hex digits, or null");
    }

    private static byte[] bytes(String attr, String s, int line) {
        String hex = s.substring(2);
        if (hex.isEmpty() || !hex.chars().allMatch(c -> Character.digit(c, 16) >= 0)) {
            throw new ConfigException(line, attr + " = " + s + ": bytes are written 0h and hex digits, such as 0h0102ff");
        }
        if (hex.length() % 2 == 1) hex = "0" + hex;
        byte[] out = new byte[hex.length() / 2];
        for (int i = 0; i < out.length; i++) {
            out[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        }
        return out;
    }

    /**
     * What {@code attributes = compatibility} gives: session keys that software may read out, with
     * the uses each key kind has; generic secret keys sign, verify and derive instead of
     * encrypting and wrapping.
     */
    static final List<AttributeRule> COMPATIBILITY = List.of(
            rule(CKO_SECRET_KEY, null, CKA_TOKEN, false, CKA_SENSITIVE, false, CKA_EXTRACTABLE, true,
                    CKA_ENCRYPT, true, CKA_DECRYPT, true, CKA_WRAP, true, CKA_UNWRAP, true),
            rule(CKO_SECRET_KEY, CKK_GENERIC_SECRET, CKA_SIGN, true, CKA_VERIFY, true, CKA_DERIVE, true,
                    CKA_ENCRYPT, null, CKA_DECRYPT, null, CKA_WRAP, null, CKA_UNWRAP, null),
            rule(CKO_PRIVATE_KEY, null, CKA_TOKEN, false, CKA_SENSITIVE, false, CKA_EXTRACTABLE, true),
            rule(CKO_PUBLIC_KEY, null, CKA_TOKEN, false),
            rule(CKO_PRIVATE_KEY, CKK_RSA, CKA_DECRYPT, true, CKA_SIGN, true, CKA_SIGN_RECOVER, true, CKA_UNWRAP, true),
            rule(CKO_PUBLIC_KEY, CKK_RSA, CKA_ENCRYPT, true, CKA_VERIFY, true, CKA_VERIFY_RECOVER, true, CKA_WRAP, true),
            rule(CKO_PRIVATE_KEY, CKK_DSA, CKA_SIGN, true),
            rule(CKO_PUBLIC_KEY, CKK_DSA, CKA_VERIFY, true),
            rule(CKO_PRIVATE_KEY, CKK_DH, CKA_DERIVE, true),
            rule(CKO_PRIVATE_KEY, CKK_EC, CKA_SIGN, true, CKA_DERIVE, true),
            rule(CKO_PUBLIC_KEY, CKK_EC, CKA_VERIFY, true));

    private static AttributeRule rule(int cls, Integer type, Object... pairs) {
        Map<Integer, Object> values = new LinkedHashMap<>();
        for (int i = 0; i < pairs.length; i += 2) values.put((Integer) pairs[i], pairs[i + 1]);
        return new AttributeRule(AttributeRule.ANY, cls, type, values);
    }

    // ---------------------------------------------------------------------------------------
    // The keys

    /** How one key's value is read and what it sets. */
    private record Key(BiConsumer<ConfigParser, Tok> read) {}

    private static final Map<String, Key> KEYS = new LinkedHashMap<>();

    private static void key(String name, BiConsumer<ConfigParser, Tok> read) {
        KEYS.put(name, new Key(read));
    }

    private static ConfigException refused(Tok key, String value, String why) {
        return new ConfigException(key.line, key.text + " = " + value + " is not supported here: " + why);
    }

    static {
        key("name", (p, k) -> p.b.name(p.value(k)));
        key("description", (p, k) -> p.b.description(p.lineValue(k)));
        key("library", (p, k) -> p.b.library(p.pathValue(k)));
        key("slot", (p, k) -> p.b.slotId(p.slotChoice(k).ulong(k, "a slot ID")));
        key("slotListIndex", (p, k) -> p.b.slotListIndex(p.slotChoice(k).ulong(k, "a slot list index")));
        key("enabledMechanisms", (p, k) -> {
            p.b.enabledMechanisms();
            p.mechanisms(k, m -> p.b.enable(m));
        });
        key("disabledMechanisms", (p, k) -> p.mechanisms(k, m -> p.b.disable(m)));
        key("handleStartupErrors", (p, k) -> p.b.handleStartupErrors(
                ProviderConfig.StartupErrors.fromKeyword(p.choice(k, "halt", "ignoreAll", "ignoreMissingLibrary"))));
        key("showInfo", (p, k) -> p.b.showInfo(p.bool(k)));
        key("keyStoreCompatibilityMode", (p, k) -> p.bool(k));
        // Checked as the JDK's provider checks them; see the class comment of ProviderConfig.
        key("insertionCheckInterval", (p, k) -> p.millis(k, 100));
        key("cleaner.shortInterval", (p, k) -> p.millis(k, 1000));
        key("cleaner.longInterval", (p, k) -> p.millis(k, 1000));
        key("explicitCancel", (p, k) -> p.bool(k));
        key("omitInitialize", (p, k) -> p.bool(k));
        key("allowSingleThreadedModules", (p, k) -> p.bool(k));
        key("functionList", (p, k) -> {
            String v = p.value(k);
            if (!v.equals("C_GetFunctionList")) {
                throw refused(k, v, "modules are entered through C_GetFunctionList (or C_GetInterface) only;"
                        + " leave the line out");
            }
        });
        key("destroyTokenAfterLogout", (p, k) -> {
            if (p.bool(k)) {
                throw refused(k, "true", "keys made before a logout stay usable (token keys need the login"
                        + " again); leave the line out or write false");
            }
        });
        key("useEcX963Encoding", (p, k) -> {
            if (p.bool(k)) {
                throw refused(k, "true", "EC points always go to the token DER-encoded in an OCTET STRING,"
                        + " as the standard says; leave the line out or write false");
            }
        });
        key("nssArgs", (p, k) -> p.initString(k));
        key("nssUseSecmod", (p, k) -> p.nss.useSecmod = p.bool(k));
        key("nssLibraryDirectory", (p, k) -> p.nss.libraryDirectory = p.pathValue(k));
        key("nssSecmodDirectory", (p, k) -> p.nss.secmodDirectory = p.pathValue(k));
        key("nssModule", (p, k) -> {
            String v = p.choice(k, "keystore", "crypto", "fips", "trustanchors");
            if (v.equals("fips")) {
                throw refused(k, v, "NSS's FIPS token is entered through FC_GetFunctionList, which is not"
                        + " reachable here; use keystore or crypto");
            }
            if (v.equals("trustanchors")) {
                throw refused(k, v, "NSS's built-in roots are trusted through NSS trust objects, which are"
                        + " not read here; use keystore or crypto");
            }
            p.nss.module = v;
        });
        key("nssDbMode", (p, k) -> p.nss.dbMode = p.choice(k, "readWrite", "readOnly", "noDb"));
        // Either value: no CKA_NETSCAPE_DB is added by the provider (see ProviderConfig).
        key("nssNetscapeDbWorkaround", (p, k) -> p.bool(k));
        key("nssOptimizeSpace", (p, k) -> p.nss.optimizeSpace = p.bool(k));
        key("nssUseSecmodTrust", (p, k) -> {
            if (p.bool(k)) {
                throw refused(k, "true", "NSS trust objects are not read here; only certificates marked"
                        + " CKA_TRUSTED are trusted; leave the line out or write false");
            }
        });
        // Our own keys.
        key("tokenLabel", (p, k) -> p.b.tokenLabel(p.slotChoice(k).value(k)));
        key("uri", (p, k) -> p.b.uri(p.slotChoice(k).uriValue(k)));
        key("initString", (p, k) -> p.initString(k));
        key("idleOperationTimeout", (p, k) -> {
            int n = p.ulong(k, "a number of seconds");
            if (n < 1) {
                throw new ConfigException(k.line, "idleOperationTimeout = " + Integer.toUnsignedString(n)
                        + " is out of range: at least 1 and at most 2147483647 seconds");
            }
            p.b.idleOperationTimeout(n);
        });
        key("trustAllCertificates", (p, k) -> p.b.trustAllCertificates(p.bool(k)));
        key("maxSessions", (p, k) -> {
            int n = p.ulong(k, "a session count");
            if (n < 0) {
                throw new ConfigException(k.line, "maxSessions = " + Integer.toUnsignedString(n)
                        + " is out of range: at most 2147483647 sessions");
            }
            p.b.maxSessions(n);
        });
    }

    /** Checks that the slot is chosen one way only. */
    private ConfigParser slotChoice(Tok key) {
        for (String other : List.of("slot", "slotListIndex", "tokenLabel", "uri")) {
            if (!other.equals(key.text) && seen.containsKey(other)) {
                throw new ConfigException(key.line, key.text + " and " + other + " (line " + seen.get(other)
                        + ") both choose the slot: keep one of them");
            }
        }
        return this;
    }

    /** nssArgs and initString are one setting. */
    private void initString(Tok key) {
        String other = key.text.equals("nssArgs") ? "initString" : "nssArgs";
        Integer before = seen.get(other);
        if (before != null) {
            throw new ConfigException(key.line, key.text + " and " + other + " (line " + before
                    + ") are the same setting: keep one of them");
        }
        b.initString(value(key));
    }
}
