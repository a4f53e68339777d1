package com.ostrel.pkcs11;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;

/**
 * A PKCS #11 URI (RFC 7512): a name for a module, a slot, a token or an object on it, such as
 * {@code pkcs11:token=signing%20card;object=signer;type=private}.
 *
 * <p>The path names what is meant: the library ({@code library-manufacturer},
 * {@code library-description}, {@code library-version}), the slot ({@code slot-description},
 * {@code slot-manufacturer}, {@code slot-id}), the token ({@code token}, {@code manufacturer},
 * {@code serial}, {@code model}) and the object ({@code object}, {@code type}, {@code id}). The
 * query says how to reach it: the module ({@code module-name}, {@code module-path}) and the
 * PIN ({@code pin-source}, {@code pin-value}). Every attribute left out matches anything, so
 * {@code pkcs11:} matches everything.
 *
 * <p>Values are percent-encoded bytes: text attributes hold UTF-8 text; {@code id} holds any
 * bytes. {@link #parse} takes exactly the RFC's grammar and says where a URI breaks it; an
 * attribute of another name is a vendor attribute, kept in order and written back by
 * {@link #format}. A URI with a vendor attribute in its path matches nothing here, since what
 * the attribute asks for cannot be checked. {@link #format} writes the attributes in a fixed
 * order and encodes every byte the grammar does not allow as it is, so that
 * {@code parse(u.format())} equals {@code u}.
 *
 * <p>A URI with {@code pin-value} holds a PIN: {@link #toString} hides it; {@link #format}
 * writes it. Instances are immutable and safe to share.
 */
public final class PKCS11URI {
    /** The scheme, with its colon. */
    public static final String SCHEME = "pkcs11:";

    /** The path attributes, in the order {@link #format} writes them. */
    private static final List<String> PATH = List.of("token", "manufacturer", "serial", "model",
            "library-manufacturer", "library-description", "library-version",
            "slot-description", "slot-manufacturer", "slot-id", "object", "type", "id");
    /** The query attributes, in the order {@link #format} writes them. */
    private static final List<String> QUERY = List.of("module-name", "module-path", "pin-source", "pin-value");

    /** Object types by their name in a URI, with their CKA_CLASS values. */
    private static final Map<String, Integer> TYPES = Map.of("public", PKCS11Constants.CKO_PUBLIC_KEY,
            "private", PKCS11Constants.CKO_PRIVATE_KEY, "cert", PKCS11Constants.CKO_CERTIFICATE,
            "secret-key", PKCS11Constants.CKO_SECRET_KEY, "data", PKCS11Constants.CKO_DATA);

    // Characters a value may hold as they are, besides letters and digits (RFC 3986's
    // unreserved "-._~" and the RFC's reserved characters allowed in each component).
    private static final String PATH_CHARS = "-._~:[]@!$'()*+,=&";
    private static final String QUERY_CHARS = "-._~:[]@!$'()*+,=/?|";

    /** A vendor attribute: its name and its value's bytes. */
    private static final class Vendor {
        final String name;
        final byte[] value;

        Vendor(String name, byte[] value) {
            this.name = name;
            this.value = value;
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof Vendor && name.equals(((Vendor) o).name) && Arrays.equals(value, ((Vendor) o).value);
        }

        @Override
        public int hashCode() {
            return name.hashCode() * 31 + Arrays.hashCode(value);
        }
    }

    /** An ill-formed URI; the message names the position (counted from 0) and the reason. */
    public static final class SyntaxException extends IllegalArgumentException {
        private static final long serialVersionUID = 1L;
        /** The position of the offending character or attribute, counted from 0. */
        private final int index;

        SyntaxException(int index, String reason) {
            super("not a PKCS #11 URI: at position " + index + ", " + reason);
            this.index = index;
        }

        /**
         * Where the URI breaks the grammar.
         *
         * @return the position of the offending character or attribute, counted from 0
         */
        public int getIndex() { return index; }
    }

    /** The standard attributes by name (path and query), as decoded bytes. */
    private final Map<String, byte[]> values;
    private final List<Vendor> vendorPath;
    private final List<Vendor> vendorQuery;

    private PKCS11URI(Map<String, byte[]> values, List<Vendor> vendorPath, List<Vendor> vendorQuery) {
        this.values = values;
        this.vendorPath = vendorPath;
        this.vendorQuery = vendorQuery;
    }

    // -------------------------------------------------------------------------------------------
    // Parsing

    /**
     * Whether a text is meant as a PKCS #11 URI: it starts with {@code pkcs11:}, in any case.
     *
     * @param text a text, or null
     * @return true when it has the scheme (whether or not the rest is well formed)
     */
    public static boolean isURI(String text) {
        return text != null && text.regionMatches(true, 0, SCHEME, 0, SCHEME.length());
    }

    /**
     * Reads a PKCS #11 URI.
     *
     * @param text the URI, starting with {@code pkcs11:} (the scheme in any case)
     * @return the URI
     * @throws SyntaxException when the text breaks the grammar: a character not allowed where it
     *         stands, a bad percent escape, a standard attribute given twice, a value not of its
     *         attribute's form ({@code type}, {@code slot-id}, {@code library-version}), text that
     *         is not UTF-8, or both {@code pin-source} and {@code pin-value}
     * @throws NullPointerException when text is null
     */
    public static PKCS11URI parse(String text) {
        Objects.requireNonNull(text, "text");
        if (!isURI(text)) throw new SyntaxException(0, "it does not start with \"pkcs11:\"");
        int query = text.indexOf('?');
        int pathEnd = query < 0 ? text.length() : query;
        Map<String, byte[]> values = new LinkedHashMap<>();
        List<Vendor> vendorPath = new ArrayList<>();
        List<Vendor> vendorQuery = new ArrayList<>();
        readComponent(text, SCHEME.length(), pathEnd, ';', PATH, PATH_CHARS, values, vendorPath);
        if (query >= 0) readComponent(text, query + 1, text.length(), '&', QUERY, QUERY_CHARS, values, vendorQuery);
        if (values.containsKey("pin-source") && values.containsKey("pin-value")) {
            throw new SyntaxException(query, "it has both pin-source and pin-value: give one");
        }
        return new PKCS11URI(values, freeze(vendorPath), freeze(vendorQuery));
    }

    private static void readComponent(String text, int start, int end, char separator, List<String> standard,
                                      String allowed, Map<String, byte[]> values, List<Vendor> vendors) {
        if (start == end) return;
        int at = start;
        while (true) {
            int next = text.indexOf(separator, at);
            if (next < 0 || next > end) next = end;
            readAttribute(text, at, next, standard, allowed, values, vendors);
            if (next == end) return;
            at = next + 1;
        }
    }

    private static void readAttribute(String text, int start, int end, List<String> standard, String allowed,
                                      Map<String, byte[]> values, List<Vendor> vendors) {
        int eq = text.indexOf('=', start);
        if (eq < 0 || eq >= end) {
            throw new SyntaxException(start, start == end ? "an empty attribute (two separators in a row, or one at the end)"
                    : "an attribute without \"=\"");
        }
        String name = text.substring(start, eq);
        if (name.isEmpty()) throw new SyntaxException(start, "an attribute without a name");
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (!(isAlnum(c) || c == '-' || c == '_')) {
                throw new SyntaxException(start + i, "the attribute name holds " + describe(c)
                        + " (names are letters, digits, \"-\" and \"_\")");
            }
        }
        boolean known = standard.contains(name);
        if (!known && (PATH.contains(name) || QUERY.contains(name))) {
            throw new SyntaxException(start, "\"" + name + "\" belongs in the "
                    + (PATH.contains(name) ? "path (before \"?\")" : "query (after \"?\")"));
        }
        byte[] value = decode(text, eq + 1, end, allowed);
        if (!known) {
            vendors.add(new Vendor(name, value));
            return;
        }
        if (values.containsKey(name)) throw new SyntaxException(start, "\"" + name + "\" is given twice");
        checkValue(name, value, eq + 1);
        values.put(name, value);
    }

    /** Checks the forms of the attributes that have one, and that text is UTF-8. */
    private static void checkValue(String name, byte[] value, int at) {
        if (name.equals("id")) return;
        String text = utf8(value, at, name);
        switch (name) {
            case "type":
                if (!TYPES.containsKey(text)) {
                    throw new SyntaxException(at, "type is one of public, private, cert, secret-key, data");
                }
                break;
            case "slot-id":
                if (!text.matches("[0-9]+") || text.length() > 20
                        || new java.math.BigInteger(text).bitLength() > 64) {
                    throw new SyntaxException(at, "slot-id is a decimal number of at most 64 bits");
                }
                break;
            case "library-version":
                if (!text.matches("[0-9]{1,3}(\\.[0-9]{1,3})?") || versionPart(text, 0) > 255
                        || versionPart(text, 1) > 255) {
                    throw new SyntaxException(at, "library-version is MAJOR or MAJOR.MINOR, each 0 to 255");
                }
                break;
            default:
                break;
        }
    }

    private static int versionPart(String text, int part) {
        String[] parts = text.split("\\.");
        return part < parts.length ? Integer.parseInt(parts[part]) : 0;
    }

    private static String utf8(byte[] value, int at, String name) {
        CharsetDecoder decoder = StandardCharsets.UTF_8.newDecoder()
                .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
        try {
            return decoder.decode(ByteBuffer.wrap(value)).toString();
        } catch (CharacterCodingException e) {
            throw new SyntaxException(at, "the value of " + name + " is not UTF-8 text");
        }
    }

    /** Percent-decodes a value, refusing characters the component does not allow as they are. */
    private static byte[] decode(String text, int start, int end, String allowed) {
        ByteArrayOutputStream out = new ByteArrayOutputStream(end - start);
        for (int i = start; i < end; i++) {
            char c = text.charAt(i);
            if (c == '%') {
                int high = i + 1 < end ? Character.digit(text.charAt(i + 1), 16) : -1;
                int low = i + 2 < end ? Character.digit(text.charAt(i + 2), 16) : -1;
                if (high < 0 || low < 0 || !isAscii(text.charAt(i + 1)) || !isAscii(text.charAt(i + 2))) {
                    throw new SyntaxException(i, "\"%\" is not followed by two hex digits (write a \"%\" as %25)");
                }
                out.write(high * 16 + low);
                i += 2;
            } else if (isAlnum(c) || allowed.indexOf(c) >= 0) {
                out.write(c);
            } else {
                throw new SyntaxException(i, describe(c) + " is not allowed here; write it percent-encoded"
                        + (c < 0x80 ? " (%" + String.format("%02X", (int) c) + ")" : " (as UTF-8 bytes)"));
            }
        }
        return out.toByteArray();
    }

    private static boolean isAscii(char c) {
        return c < 0x80;
    }

    private static boolean isAlnum(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    private static String describe(char c) {
        if (c < 0x20 || c == 0x7F) return String.format("the control character U+%04X", (int) c);
        if (c == ' ') return "a space";
        if (c >= 0x80) return String.format("the character U+%04X", (int) c);
        return "\"" + c + "\"";
    }

    private static List<Vendor> freeze(List<Vendor> list) {
        return list.isEmpty() ? List.of() : Collections.unmodifiableList(list);
    }

    // -------------------------------------------------------------------------------------------
    // Formatting

    /**
     * The URI as text: the path's attributes in a fixed order (token, then library, slot and
     * object attributes), vendor path attributes after them; then the query. Every byte that a
     * value may not hold as it is is percent-encoded in upper case, and {@code id} always is.
     * A {@code pin-value} is written as it is: this text holds the PIN then.
     *
     * @return the URI, which {@link #parse} reads back to an equal one
     */
    public String format() {
        return format(false);
    }

    private String format(boolean hidePin) {
        StringBuilder out = new StringBuilder(SCHEME);
        String separator = "";
        for (String name : PATH) {
            byte[] value = values.get(name);
            if (value == null) continue;
            out.append(separator).append(name).append('=');
            encode(out, value, name.equals("id") ? "" : PATH_CHARS, name.equals("id"));
            separator = ";";
        }
        for (Vendor v : vendorPath) {
            out.append(separator).append(v.name).append('=');
            encode(out, v.value, PATH_CHARS, false);
            separator = ";";
        }
        separator = "?";
        for (String name : QUERY) {
            byte[] value = values.get(name);
            if (value == null) continue;
            out.append(separator).append(name).append('=');
            if (hidePin && name.equals("pin-value")) out.append("(hidden)");
            else encode(out, value, QUERY_CHARS, false);
            separator = "&";
        }
        for (Vendor v : vendorQuery) {
            out.append(separator).append(v.name).append('=');
            encode(out, v.value, QUERY_CHARS, false);
            separator = "&";
        }
        return out.toString();
    }

    private static void encode(StringBuilder out, byte[] value, String allowed, boolean all) {
        for (byte b : value) {
            char c = (char) (b & 0xFF);
            if (!all && c < 0x80 && (isAlnum(c) || allowed.indexOf(c) >= 0)) {
                out.append(c);
            } else {
                out.append('%').append(Character.toUpperCase(Character.forDigit((b >> 4) & 0xF, 16)))
                        .append(Character.toUpperCase(Character.forDigit(b & 0xF, 16)));
            }
        }
    }

    /**
     * The URI as {@link #format} writes it, but with a {@code pin-value} shown as
     * {@code (hidden)}: safe to print or log.
     *
     * @return the URI without its PIN
     */
    @Override
    public String toString() {
        return format(true);
    }

    // -------------------------------------------------------------------------------------------
    // Attributes

    /**
     * A standard attribute's text.
     *
     * @param name an attribute name of the path or query other than {@code id}, such as
     *        {@code "token"} or {@code "module-path"}
     * @return its decoded text, or null when the URI does not have it
     * @throws IllegalArgumentException for {@code id} (bytes: {@link #id()}) or a name that is not
     *         a standard attribute (vendor attributes: {@link #vendorAttribute})
     */
    public String get(String name) {
        if (name.equals("id") || !(PATH.contains(name) || QUERY.contains(name))) {
            throw new IllegalArgumentException(name.equals("id") ? "id holds bytes: use id()"
                    : "\"" + name + "\" is not a standard attribute; use vendorAttribute");
        }
        byte[] value = values.get(name);
        return value == null ? null : new String(value, StandardCharsets.UTF_8);
    }

    /**
     * Whether the URI has an attribute, standard or vendor, in its path or query.
     *
     * @param name the attribute's name
     * @return true when it is given (perhaps with an empty value)
     */
    public boolean has(String name) {
        if (values.containsKey(name)) return true;
        for (Vendor v : vendorPath) if (v.name.equals(name)) return true;
        for (Vendor v : vendorQuery) if (v.name.equals(name)) return true;
        return false;
    }

    /**
     * The object ID ({@code id}).
     *
     * @return a copy of its bytes, or null when not given
     */
    public byte[] id() {
        byte[] id = values.get("id");
        return id == null ? null : id.clone();
    }

    /**
     * The object class {@code type} names.
     *
     * @return the CKA_CLASS value (CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE,
     *         CKO_SECRET_KEY or CKO_DATA), or null when no type is given
     */
    public Integer objectClass() {
        String type = get("type");
        return type == null ? null : TYPES.get(type);
    }

    /**
     * The slot ID ({@code slot-id}).
     *
     * @return the slot ID as an unsigned 64-bit value, or null when not given
     */
    public Long slotID() {
        String id = get("slot-id");
        return id == null ? null : Long.parseUnsignedLong(id);
    }

    /**
     * The library version ({@code library-version}), as the host layer writes versions.
     *
     * @return major * 256 + minor (a version without minor has minor 0), or null when not given
     */
    public Integer libraryVersion() {
        String version = get("library-version");
        return version == null ? null : versionPart(version, 0) * 256 + versionPart(version, 1);
    }

    /**
     * The value of a vendor attribute of the path or of the query (the first one when the query
     * repeats it).
     *
     * @param name its name
     * @return a copy of its decoded bytes, or null when not given
     */
    public byte[] vendorAttribute(String name) {
        for (Vendor v : vendorPath) if (v.name.equals(name)) return v.value.clone();
        for (Vendor v : vendorQuery) if (v.name.equals(name)) return v.value.clone();
        return null;
    }

    /**
     * Whether the path has a vendor attribute: such a URI matches nothing here.
     *
     * @return true when the path names an attribute this class does not know
     */
    public boolean hasVendorPathAttributes() {
        return !vendorPath.isEmpty();
    }

    /**
     * Whether the URI says anything about the module, slot or token (not only the object or the query).
     *
     * @return true when the path has a library, slot or token attribute
     */
    public boolean namesToken() {
        for (String name : PATH) {
            if (!(name.equals("object") || name.equals("type") || name.equals("id")) && values.containsKey(name)) return true;
        }
        return false;
    }

    // -------------------------------------------------------------------------------------------
    // Matching

    /**
     * Whether a module's information matches the library attributes.
     *
     * @param info the module's information
     * @return true when every library attribute given equals the module's (text fields without
     *         their padding blanks), and the path has no vendor attribute
     */
    public boolean matchesModule(PKCS11Info info) {
        if (hasVendorPathAttributes()) return false;
        Integer version = libraryVersion();
        return same("library-manufacturer", info.getManufacturerID())
                && same("library-description", info.getLibraryDescription())
                && (version == null || version == info.getLibraryVersion());
    }

    /**
     * Whether a slot matches the slot attributes.
     *
     * @param slotID the slot's ID, bit for bit (an unsigned 32-bit value)
     * @param info the slot's information, or null to check the slot ID alone (then a URI with
     *        slot text attributes does not match)
     * @return true when every slot attribute given equals the slot's, and the path has no
     *         vendor attribute
     */
    public boolean matchesSlot(int slotID, PKCS11SlotInfo info) {
        if (hasVendorPathAttributes()) return false;
        Long id = slotID();
        if (id != null && id != Integer.toUnsignedLong(slotID)) return false;
        if (info == null) return !values.containsKey("slot-description") && !values.containsKey("slot-manufacturer");
        return same("slot-description", info.getSlotDescription())
                && same("slot-manufacturer", info.getManufacturerID());
    }

    /**
     * Whether a token matches the token attributes.
     *
     * @param info the token's information
     * @return true when the label, manufacturer, serial number and model given equal the
     *         token's (without padding blanks), and the path has no vendor attribute
     */
    public boolean matchesToken(PKCS11TokenInfo info) {
        if (hasVendorPathAttributes()) return false;
        return same("token", info.getLabel()) && same("manufacturer", info.getManufacturerID())
                && same("serial", info.getSerialNumber()) && same("model", info.getModel());
    }

    /**
     * Whether an object matches the object attributes.
     *
     * @param objectClass the object's CKA_CLASS
     * @param label its CKA_LABEL, or null when it has none
     * @param id its CKA_ID, or null when it has none
     * @return true when the type, label and ID given equal the object's (an empty {@code object=}
     *         or {@code id=} matches an empty or missing one), and the path has no vendor attribute
     */
    public boolean matchesObject(int objectClass, String label, byte[] id) {
        if (hasVendorPathAttributes()) return false;
        Integer type = objectClass();
        if (type != null && type != objectClass) return false;
        byte[] wantedId = values.get("id");
        if (wantedId != null && !Arrays.equals(wantedId, id == null ? new byte[0] : id)) return false;
        return same("object", label == null ? "" : label);
    }

    private boolean same(String name, String field) {
        byte[] wanted = values.get(name);
        if (wanted == null) return true;
        return new String(wanted, StandardCharsets.UTF_8).equals(field == null ? "" : stripPadding(field));
    }

    /** Cryptoki text fields are padded with blanks; the host layer trims them, this is for callers' own text. */
    private static String stripPadding(String field) {
        int end = field.length();
        while (end > 0 && field.charAt(end - 1) == ' ') end--;
        return field.substring(0, end);
    }

    // -------------------------------------------------------------------------------------------
    // Building

    /**
     * A URI for a token: its label, manufacturer, serial number and model.
     *
     * @param info the token's information
     * @return {@code pkcs11:token=...;manufacturer=...;serial=...;model=...}
     */
    public static PKCS11URI forToken(PKCS11TokenInfo info) {
        return builder().set("token", stripPadding(info.getLabel()))
                .set("manufacturer", stripPadding(info.getManufacturerID()))
                .set("serial", stripPadding(info.getSerialNumber())).set("model", stripPadding(info.getModel())).build();
    }

    /**
     * A URI for a module: its library manufacturer, description and version.
     *
     * @param info the module's information
     * @return {@code pkcs11:library-manufacturer=...;library-description=...;library-version=M.m}
     */
    public static PKCS11URI forModule(PKCS11Info info) {
        int version = info.getLibraryVersion();
        return builder().set("library-manufacturer", stripPadding(info.getManufacturerID()))
                .set("library-description", stripPadding(info.getLibraryDescription()))
                .set("library-version", ((version >> 8) & 0xFF) + "." + (version & 0xFF)).build();
    }

    /**
     * A URI for an object on a token: the token's attributes, then the object's.
     *
     * @param token the token's information
     * @param objectClass the object's CKA_CLASS; a class without a name in URIs (a domain
     *        parameter object, say) gives no {@code type}
     * @param label its CKA_LABEL, or null to leave {@code object} out
     * @param id its CKA_ID, or null or empty to leave {@code id} out
     * @return the URI
     */
    public static PKCS11URI forObject(PKCS11TokenInfo token, int objectClass, String label, byte[] id) {
        Builder b = forToken(token).toBuilder();
        if (label != null) b.set("object", label);
        for (Map.Entry<String, Integer> e : TYPES.entrySet()) {
            if (e.getValue() == objectClass) b.set("type", e.getKey());
        }
        if (id != null && id.length > 0) b.id(id);
        return b.build();
    }

    /**
     * A builder holding this URI's attributes, to add to them or take some away.
     *
     * @return a new builder
     */
    public Builder toBuilder() {
        Builder b = new Builder();
        for (Map.Entry<String, byte[]> e : values.entrySet()) b.values.put(e.getKey(), e.getValue().clone());
        b.vendorPath.addAll(vendorPath);
        b.vendorQuery.addAll(vendorQuery);
        return b;
    }

    /**
     * A builder of a URI with no attribute yet.
     *
     * @return a new builder
     */
    public static Builder builder() {
        return new Builder();
    }

    /** Builds a URI attribute by attribute; {@link #build} checks it as {@link #parse} would. */
    public static final class Builder {
        private final Map<String, byte[]> values = new LinkedHashMap<>();
        private final List<Vendor> vendorPath = new ArrayList<>();
        private final List<Vendor> vendorQuery = new ArrayList<>();

        private Builder() {}

        /**
         * Sets a standard text attribute.
         *
         * @param name a standard attribute name other than {@code id}
         * @param value its text, or null to remove it
         * @return this builder
         * @throws IllegalArgumentException when the name is not a standard text attribute
         */
        public Builder set(String name, String value) {
            if (name.equals("id") || !(PATH.contains(name) || QUERY.contains(name))) {
                throw new IllegalArgumentException("\"" + name + "\" is not a standard text attribute");
            }
            if (value == null) values.remove(name);
            else values.put(name, value.getBytes(StandardCharsets.UTF_8));
            return this;
        }

        /**
         * Sets the object ID.
         *
         * @param id its bytes (copied), or null to remove it
         * @return this builder
         */
        public Builder id(byte[] id) {
            if (id == null) values.remove("id");
            else values.put("id", id.clone());
            return this;
        }

        /**
         * The URI.
         *
         * @return the URI
         * @throws SyntaxException when a value is not of its attribute's form, or both PIN
         *         attributes are set
         */
        public PKCS11URI build() {
            for (Map.Entry<String, byte[]> e : values.entrySet()) checkValue(e.getKey(), e.getValue(), 0);
            if (values.containsKey("pin-source") && values.containsKey("pin-value")) {
                throw new SyntaxException(0, "it has both pin-source and pin-value: give one");
            }
            Map<String, byte[]> copy = new LinkedHashMap<>();
            for (Map.Entry<String, byte[]> e : values.entrySet()) copy.put(e.getKey(), e.getValue().clone());
            return new PKCS11URI(copy, freeze(new ArrayList<>(vendorPath)), freeze(new ArrayList<>(vendorQuery)));
        }
    }

    // -------------------------------------------------------------------------------------------
    // The PIN

    /**
     * The PIN the URI gives: {@code pin-value} as it is, or the contents of the file that
     * {@code pin-source} names ({@code file:} URI or absolute path), its one trailing line end
     * taken off. The file must belong to this user or root, and be neither readable nor
     * writable by every user; its bytes are wiped once read.
     *
     * @return a new array the caller wipes, or null when the URI gives no PIN
     * @throws IOException when the file cannot be read or is refused; the message says why
     */
    public char[] pin() throws IOException {
        byte[] value = values.get("pin-value");
        if (value != null) return toChars(value.clone());
        byte[] source = values.get("pin-source");
        if (source == null) return null;
        Path file = pinFile(new String(source, StandardCharsets.UTF_8));
        checkPinFile(file);
        byte[] bytes = Files.readAllBytes(file);
        int end = bytes.length;
        if (end > 0 && bytes[end - 1] == '\n') end--;
        if (end > 0 && bytes[end - 1] == '\r') end--;
        byte[] pin = Arrays.copyOf(bytes, end);
        Arrays.fill(bytes, (byte) 0);
        return toChars(pin);
    }

    /** Decodes UTF-8 PIN bytes into a new array, wiping the bytes and every buffer used. */
    private static char[] toChars(byte[] bytes) throws IOException {
        CharBuffer chars = null;
        try {
            chars = StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes));
            char[] out = new char[chars.remaining()];
            chars.get(out);
            return out;
        } catch (CharacterCodingException e) {
            throw new IOException("the PIN is not UTF-8 text");
        } finally {
            Arrays.fill(bytes, (byte) 0);
            if (chars != null) Arrays.fill(chars.array(), '\0');
        }
    }

    private static Path pinFile(String source) throws IOException {
        String path = source;
        if (source.startsWith("file://")) {
            path = source.substring("file://".length());
            if (!path.startsWith("/")) throw new IOException("pin-source names a file on another host: " + source);
        } else if (source.startsWith("file:")) {
            path = source.substring("file:".length());
        } else if (source.matches("[A-Za-z][A-Za-z0-9+.-]*:.*")) {
            throw new IOException("pin-source names a " + source.substring(0, source.indexOf(':'))
                    + ": source; only files are read (file:/path or /path)");
        }
        if (!path.startsWith("/")) throw new IOException("pin-source is not an absolute file path: " + source);
        return Paths.get(path);
    }

    private static void checkPinFile(Path file) throws IOException {
        PosixFileAttributes attributes;
        try {
            attributes = Files.readAttributes(file, PosixFileAttributes.class);
        } catch (UnsupportedOperationException e) {
            return;
        }
        if (!attributes.isRegularFile()) throw new IOException("pin-source " + file + " is not a regular file");
        String owner = attributes.owner().getName();
        String self = currentUser();
        if (!owner.equals("root") && !owner.equals(self)) {
            throw new IOException("pin-source " + file + " belongs to " + owner + ", neither this user nor root");
        }
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (permissions.contains(PosixFilePermission.OTHERS_READ) || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            throw new IOException("pin-source " + file + " may be read or written by every user; make it private"
                    + " (chmod o-rw)");
        }
    }

    private static String currentUser() {
        try {
            return Files.getOwner(Paths.get("/proc/self"), LinkOption.NOFOLLOW_LINKS).getName();
        } catch (IOException | RuntimeException e) {
            return System.getProperty("user.name", "");
        }
    }

    // -------------------------------------------------------------------------------------------

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof PKCS11URI)) return false;
        PKCS11URI other = (PKCS11URI) o;
        if (!values.keySet().equals(other.values.keySet())) return false;
        for (Map.Entry<String, byte[]> e : values.entrySet()) {
            if (!Arrays.equals(e.getValue(), other.values.get(e.getKey()))) return false;
        }
        return vendorPath.equals(other.vendorPath) && vendorQuery.equals(other.vendorQuery);
    }

    @Override
    public int hashCode() {
        int h = vendorPath.hashCode() * 31 + vendorQuery.hashCode();
        for (Map.Entry<String, byte[]> e : values.entrySet()) h += e.getKey().hashCode() ^ Arrays.hashCode(e.getValue());
        return h;
    }
}
