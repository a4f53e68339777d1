package com.ostrel.pkcs11.reliability;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_AES_CTR;
import com.ostrel.pkcs11.PKCS11MechPar_CCM;
import com.ostrel.pkcs11.PKCS11MechPar_CHACHA20;
import com.ostrel.pkcs11.PKCS11MechPar_DES_CBC_ENCRYPT_DATA;
import com.ostrel.pkcs11.PKCS11MechPar_ECDH1_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_EDDSA;
import com.ostrel.pkcs11.PKCS11MechPar_GCM;
import com.ostrel.pkcs11.PKCS11MechPar_HKDF;
import com.ostrel.pkcs11.PKCS11MechPar_KEY_DERIVATION_STRING;
import com.ostrel.pkcs11.PKCS11MechPar_PBE;
import com.ostrel.pkcs11.PKCS11MechPar_PKCS5_PBKD2;
import com.ostrel.pkcs11.PKCS11MechPar_PRF_DATA_PARAM;
import com.ostrel.pkcs11.PKCS11MechPar_RC2;
import com.ostrel.pkcs11.PKCS11MechPar_RC2_CBC;
import com.ostrel.pkcs11.PKCS11MechPar_RC2_GENMAC;
import com.ostrel.pkcs11.PKCS11MechPar_RC5;
import com.ostrel.pkcs11.PKCS11MechPar_RC5_CBC;
import com.ostrel.pkcs11.PKCS11MechPar_RC5_GENMAC;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_OAEP;
import com.ostrel.pkcs11.PKCS11MechPar_RSA_PKCS_PSS;
import com.ostrel.pkcs11.PKCS11MechPar_SALSA20_CHACHA20_POLY1305;
import com.ostrel.pkcs11.PKCS11MechPar_SP800_108_FEEDBACK_KDF;
import com.ostrel.pkcs11.PKCS11MechPar_SP800_108_KDF;
import com.ostrel.pkcs11.PKCS11MechPar_SSL3_KEY_MAT;
import com.ostrel.pkcs11.PKCS11MechPar_SSL3_MASTER_KEY_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_TLS12_KEY_MAT;
import com.ostrel.pkcs11.PKCS11MechPar_TLS12_MASTER_KEY_DERIVE;
import com.ostrel.pkcs11.PKCS11MechPar_TLS_KDF;
import com.ostrel.pkcs11.PKCS11MechPar_TLS_MAC;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11SessionInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.Date;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.SplittableRandom;

/**
 * Hostile calls of the 75 native methods, and the checks of what they gave.
 *
 * The native test harness asks for one call at a time with {@link #next()},
 * reads {@link #method}, {@link #receiver} and {@link #args}, makes the call
 * through JNI (so that it sees the result and the pending exception side by
 * side), and hands a successful result back to {@code check*}, which says
 * what is wrong with it (null when nothing is). Everything is drawn from one
 * seeded generator, so a seed and a call index name a call exactly.
 *
 * Arguments are of the declared Java types (a Java caller cannot pass
 * others); within them anything goes: nulls, other classes where a parameter
 * is an Object, windows off by one at either end or overflowing, strings
 * with U+0000 and characters beyond U+FFFF, numbers and dates whose methods
 * throw or lie, host objects with broken chains or zero, stale and foreign
 * handles, types across the whole int range.
 */
public final class HostileCalls {
    static final Class<?>[] HOSTS = {
        NativePKCS11.class, NativePKCS11Slot.class, NativePKCS11Session.class, NativePKCS11Object.class};

    /**
     * What each parameter is, one letter each: n file name, p PIN, l label,
     * b boolean, f session flags, i any int, m mechanism type, a attribute
     * type, x any object, P mechanism parameter, V attribute value, K key,
     * B byte array, o offset and L length into the last B, T attribute types
     * and W attribute values.
     */
    static final Map<String, String> ROLES = new HashMap<>();

    static {
        String[][] table = {
            {"NativePKCS11.loadPKCS11Library", "n"},
            {"NativePKCS11.getInfo", ""},
            {"NativePKCS11.getSlotList", "b"},
            {"NativePKCS11.waitForSlotEvent", "b"},
            {"NativePKCS11Slot.getInfo", ""},
            {"NativePKCS11Slot.getTokenInfo", ""},
            {"NativePKCS11Slot.getMechanismList", ""},
            {"NativePKCS11Slot.getMechanismInfo", "m"},
            {"NativePKCS11Slot.initToken", "pl"},
            {"NativePKCS11Slot.openSession", "fxx"},
            {"NativePKCS11Slot.closeAllSessions", ""},
            {"NativePKCS11Session.close", ""},
            {"NativePKCS11Session.getInfo", ""},
            {"NativePKCS11Session.login", "bp"},
            {"NativePKCS11Session.logout", ""},
            {"NativePKCS11Session.initPIN", "p"},
            {"NativePKCS11Session.setPIN", "pp"},
            {"NativePKCS11Session.getOperationState", ""},
            {"NativePKCS11Session.setOperationState", "BKK"},
            {"NativePKCS11Session.encryptInit", "mPK"},
            {"NativePKCS11Session.decryptInit", "mPK"},
            {"NativePKCS11Session.signInit", "mPK"},
            {"NativePKCS11Session.signRecoverInit", "mPK"},
            {"NativePKCS11Session.verifyInit", "mPK"},
            {"NativePKCS11Session.verifyRecoverInit", "mPK"},
            {"NativePKCS11Session.digestInit", "mP"},
            {"NativePKCS11Session.digestKey", "K"},
            {"NativePKCS11Session.encrypt", "BoLBo"},
            {"NativePKCS11Session.encryptUpdate", "BoLBo"},
            {"NativePKCS11Session.encryptFinal", "Bo"},
            {"NativePKCS11Session.decrypt", "BoLBo"},
            {"NativePKCS11Session.decryptUpdate", "BoLBo"},
            {"NativePKCS11Session.decryptFinal", "Bo"},
            {"NativePKCS11Session.digest", "BoLBo"},
            {"NativePKCS11Session.digestUpdate", "BoL"},
            {"NativePKCS11Session.digestFinal", "Bo"},
            {"NativePKCS11Session.sign", "BoLBo"},
            {"NativePKCS11Session.signUpdate", "BoL"},
            {"NativePKCS11Session.signFinal", "Bo"},
            {"NativePKCS11Session.signRecover", "BoLBo"},
            {"NativePKCS11Session.verifyUpdate", "BoL"},
            {"NativePKCS11Session.digestEncryptUpdate", "BoLBo"},
            {"NativePKCS11Session.decryptDigestUpdate", "BoLBo"},
            {"NativePKCS11Session.signEncryptUpdate", "BoLBo"},
            {"NativePKCS11Session.decryptVerifyUpdate", "BoLBo"},
            {"NativePKCS11Session.verify", "BoLBoL"},
            {"NativePKCS11Session.verifyFinal", "BoL"},
            {"NativePKCS11Session.verifyRecover", "BoLBo"},
            {"NativePKCS11Session.seedRandom", "BoL"},
            {"NativePKCS11Session.generateRandom", "BoL"},
            {"NativePKCS11Session.getFunctionStatus", ""},
            {"NativePKCS11Session.cancelFunction", ""},
            {"NativePKCS11Session.createObject", "TW"},
            {"NativePKCS11Session.findObjectsInit", "TW"},
            {"NativePKCS11Session.findObject", ""},
            {"NativePKCS11Session.findObjectsFinal", ""},
            {"NativePKCS11Session.generateKey", "mPTW"},
            {"NativePKCS11Session.generateKeyPair", "mPTWTW"},
            {"NativePKCS11Session.wrapKey", "mPKKBo"},
            {"NativePKCS11Session.unwrapKey", "mPKBoLTW"},
            {"NativePKCS11Session.deriveKey", "mPKTW"},
            {"NativePKCS11Object.copy", "TW"},
            {"NativePKCS11Object.destroy", ""},
            {"NativePKCS11Object.size", ""},
            {"NativePKCS11Object.getBoolAttributeValue", "a"},
            {"NativePKCS11Object.getIntAttributeValue", "a"},
            {"NativePKCS11Object.getStringAttributeValue", "a"},
            {"NativePKCS11Object.getByteArrayAttributeValue", "a"},
            {"NativePKCS11Object.getDateAttributeValue", "a"},
            {"NativePKCS11Object.getBigIntegerAttributeValue", "a"},
            {"NativePKCS11Object.getAttributeValue", "a"},
            {"NativePKCS11Object.setAttributeValue", "aV"},
            {"NativePKCS11Object.setAttributeValues", "TW"},
            {"NativePKCS11Object.setBoolAttributeValue", "ab"},
            {"NativePKCS11Object.setIntAttributeValue", "ai"},
        };
        for (String[] row : table) ROLES.put(row[0], row[1]);
    }

    /** The native methods of the four host classes, in a fixed order. */
    public static Method[] natives() {
        List<Method> list = new ArrayList<>();
        for (Class<?> c : HOSTS) {
            for (Method m : c.getDeclaredMethods()) {
                if (Modifier.isNative(m.getModifiers())) list.add(m);
            }
        }
        list.sort(Comparator.comparing(HostileCalls::key));
        return list.toArray(new Method[0]);
    }

    public static String key(Method m) {
        return m.getDeclaringClass().getSimpleName() + "." + m.getName();
    }

    /** The JNI descriptor of a method, "(I[BLjava/lang/Object;)V" and the like. */
    public static String descriptor(Method m) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : m.getParameterTypes()) b.append(typeDescriptor(p));
        return b.append(')').append(typeDescriptor(m.getReturnType())).toString();
    }

    static String typeDescriptor(Class<?> c) {
        if (c == void.class) return "V";
        if (c == int.class) return "I";
        if (c == boolean.class) return "Z";
        if (c == long.class) return "J";
        if (c.isArray()) return c.getName().replace('.', '/');
        return "L" + c.getName().replace('.', '/') + ";";
    }

    /**
     * Natives without a role, or whose role does not match their parameters:
     * empty when the fuzzer covers every native method.
     */
    public static String uncovered() {
        StringBuilder b = new StringBuilder();
        for (Method m : natives()) {
            String roles = ROLES.get(key(m));
            if (roles == null || roles.length() != m.getParameterCount()) b.append(key(m)).append(' ');
        }
        return b.toString().trim();
    }

    // -----------------------------------------------------------------------
    // Set-up

    final Method[] natives = natives();
    final String[] nativeRoles = new String[natives.length];
    final NativePKCS11[] liveModules;
    final String[] libraryNames;
    final SoftToken token;       // null when fuzzing the mock
    final boolean softHsm;
    final int[] mechanismTypes;  // every CKM_ constant of the host layer
    final int[] attributeTypes;  // every CKA_ constant

    SplittableRandom rnd = new SplittableRandom(1);
    long seed;

    // Receivers and arguments to choose from, rebuilt by reseed().
    final List<NativePKCS11> modules = new ArrayList<>();
    final List<NativePKCS11> brokenModules = new ArrayList<>();
    final List<NativePKCS11Slot> slots = new ArrayList<>();
    final List<NativePKCS11Slot> brokenSlots = new ArrayList<>();
    final List<NativePKCS11Session> sessions = new ArrayList<>();
    final List<NativePKCS11Session> brokenSessions = new ArrayList<>();
    final List<NativePKCS11Object> objects = new ArrayList<>();
    final List<NativePKCS11Object> brokenObjects = new ArrayList<>();
    final List<NativePKCS11Object> learnedObjects = new ArrayList<>();
    final List<NativePKCS11Session> learnedSessions = new ArrayList<>();
    byte[] big;      // 1 MiB, shared
    byte[] huge;     // 16 MiB, shared
    String longText; // a million characters

    /** Mock: the module bound to the mock. */
    public HostileCalls(NativePKCS11 mock, String[] libraryNames) {
        this(new NativePKCS11[] {mock}, libraryNames, null);
    }

    /** Real token: its module first; other modules give foreign handles. */
    public HostileCalls(SoftToken token, NativePKCS11[] others, String[] libraryNames) {
        this(concat(token.module, others), libraryNames, token);
    }

    private HostileCalls(NativePKCS11[] liveModules, String[] libraryNames, SoftToken token) {
        this.liveModules = liveModules;
        this.libraryNames = libraryNames;
        this.token = token;
        this.softHsm = token != null;
        for (int i = 0; i < natives.length; i++) nativeRoles[i] = ROLES.get(key(natives[i]));
        mechanismTypes = constants("CKM_");
        attributeTypes = constants("CKA_");
    }

    static NativePKCS11[] concat(NativePKCS11 first, NativePKCS11[] rest) {
        NativePKCS11[] all = new NativePKCS11[rest.length + 1];
        all[0] = first;
        System.arraycopy(rest, 0, all, 1, rest.length);
        return all;
    }

    static int[] constants(String prefix) {
        List<Integer> values = new ArrayList<>();
        for (Field f : PKCS11Constants.class.getFields()) {
            if (f.getName().startsWith(prefix) && f.getType() == int.class) {
                try {
                    values.add(f.getInt(null));
                } catch (IllegalAccessException e) {
                    throw new IllegalStateException(e);
                }
            }
        }
        return values.stream().mapToInt(Integer::intValue).toArray();
    }

    public Method[] methods() {
        return natives;
    }

    /** Starts a round: a new generator, and the pools built afresh from it. */
    public void reseed(long newSeed) {
        seed = newSeed;
        rnd = new SplittableRandom(newSeed);
        modules.clear();
        brokenModules.clear();
        slots.clear();
        brokenSlots.clear();
        sessions.clear();
        brokenSessions.clear();
        objects.clear();
        brokenObjects.clear();
        learnedObjects.clear();
        learnedSessions.clear();
        if (big == null) {
            big = new byte[1 << 20];
            huge = new byte[16 << 20];
            char[] text = new char[1_000_000];
            Arrays.fill(text, 'x');
            text[123] = '\u0000';
            text[4567] = '\uD83D';
            text[4568] = '\uDE00';
            longText = new String(text);
        }
        rnd.nextBytes(big);
        huge[0] = (byte) rnd.nextInt();

        int[] ids = {0, 1, 2, 3, 9, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 0x80000000 + 5, rnd.nextInt()};
        for (NativePKCS11 m : liveModules) {
            modules.add(m);
            modules.add(new Liars.RawModule(m.getFunctionList()));  // the same module, another object
        }
        brokenModules.add(new Liars.RawModule(0));

        for (NativePKCS11 m : modules) {
            for (int i = 0; i < 4; i++) slots.add(new NativePKCS11Slot(m, pick(ids)));
        }
        slots.add(new Liars.SubSlot(liveModules[0], 1));
        if (token != null) {
            slots.add(token.slot);
            slots.add(token.slot);
            slots.add(token.slot);
            slots.add(new NativePKCS11Slot(token.module, token.spareSlotID));
        }
        brokenSlots.add(new NativePKCS11Slot(null, 1));
        brokenSlots.add(new NativePKCS11Slot(brokenModules.get(0), 1));

        for (NativePKCS11Slot s : new ArrayList<>(slots)) {
            sessions.add(new NativePKCS11Session(s, pick(ids)));
        }
        sessions.add(new Liars.ShadowSession(slots.get(0), 2, 3));
        if (token != null) {
            for (int i = 0; i < 8; i++) sessions.addAll(token.sessions);  // mostly live ones
        }
        brokenSessions.add(new NativePKCS11Session(null, 1));
        for (NativePKCS11Slot s : brokenSlots) brokenSessions.add(new NativePKCS11Session(s, 1));

        for (int i = 0; i < 12; i++) {
            objects.add(new NativePKCS11Object(pick(sessions), pick(ids)));
        }
        objects.add(new Liars.ShadowObject(pick(sessions), 0, 7));
        objects.add(new Liars.ShadowObject(pick(sessions), 7, 0));
        if (token != null) {
            for (int i = 0; i < 6; i++) objects.addAll(token.objects);
            // The same handles in other sessions, and in a closed one.
            for (NativePKCS11Object o : token.objects) {
                objects.add(new NativePKCS11Object(pick(token.sessions), o.getObjectID()));
            }
        }
        brokenObjects.add(new NativePKCS11Object(null, 5));
        for (NativePKCS11Session s : brokenSessions) brokenObjects.add(new NativePKCS11Object(s, 5));
    }

    // -----------------------------------------------------------------------
    // The call

    /** Index into methods() of the call drawn last. */
    public int method;
    /** Whether its receiver's chain leads to the real token's module. */
    public boolean onToken;
    public Object receiver;
    public Object[] args;
    public long calls;

    // What the call must leave alone: arrays the module only reads, and
    // the bytes of output arrays outside their windows.
    final List<byte[]> untouched = new ArrayList<>();
    final List<byte[]> untouchedCopies = new ArrayList<>();
    final List<Integer> untouchedHashes = new ArrayList<>();
    final List<int[]> outsideRanges = new ArrayList<>();  // {from, to} of the array at the same index
    final List<byte[]> outsideArrays = new ArrayList<>();
    final List<byte[]> outsideCopies = new ArrayList<>();

    // Calls that end what the other calls work on: on the real token they
    // are drawn a fortieth as often, so that a round does not spend itself
    // on closed sessions and destroyed keys.
    static final Set<String> ENDINGS = new HashSet<>(Arrays.asList(
        "NativePKCS11Session.close", "NativePKCS11Slot.closeAllSessions", "NativePKCS11Session.logout",
        "NativePKCS11Object.destroy", "NativePKCS11Slot.initToken"));

    /** Draws the next call. */
    public void next() {
        int index = rnd.nextInt(natives.length);
        while (softHsm && ENDINGS.contains(key(natives[index])) && rnd.nextInt(40) != 0) {
            index = rnd.nextInt(natives.length);
        }
        next(index);
    }

    /** Draws the next call of one method. */
    public void next(int index) {
        calls++;
        method = index;
        untouched.clear();
        untouchedCopies.clear();
        untouchedHashes.clear();
        outsideRanges.clear();
        outsideArrays.clear();
        outsideCopies.clear();
        Method m = natives[index];
        receiver = Modifier.isStatic(m.getModifiers()) ? null : receiverFor(m.getDeclaringClass());
        String roles = nativeRoles[index];
        args = new Object[roles.length()];
        byte[] lastArray = null;
        int lastOffset = 0;
        boolean plausible = rnd.nextInt(100) < (softHsm ? 45 : 25);
        for (int i = 0; i < roles.length(); i++) {
            switch (roles.charAt(i)) {
                case 'n': args[i] = fileName(); break;
                case 'p': args[i] = pin(); break;
                case 'l': args[i] = label(); break;
                case 'b': args[i] = rnd.nextBoolean(); break;
                case 'f': args[i] = sessionFlags(); break;
                case 'i': args[i] = anyInt(); break;
                case 'm': args[i] = mechanism(plausible); break;
                case 'a': args[i] = attributeType(plausible); break;
                case 'x': args[i] = anyObject(); break;
                case 'P': args[i] = parameter(plausible, (Integer) args[i - 1]); break;
                case 'V': args[i] = attributeValue(plausible, (Integer) args[i - 1]); break;
                case 'K': args[i] = key(plausible); break;
                case 'B':
                    lastArray = byteArray(plausible);
                    args[i] = lastArray;
                    break;
                case 'o':
                    lastOffset = offset(plausible, lastArray);
                    args[i] = lastOffset;
                    break;
                case 'L': args[i] = length(plausible, lastArray, lastOffset); break;
                case 'T': {
                    Object[] pair = template(plausible);
                    args[i] = pair[0];
                    args[i + 1] = pair[1];
                    i++;
                    break;
                }
                default: throw new IllegalStateException("role " + roles.charAt(i));
            }
        }
        String k = key(m);
        if (roles.equals("BoLBo") && rnd.nextInt(20) == 0) args[3] = args[0];  // one array both ways
        if (softHsm) keepTokenUsable(k);
        noteUntouched(k, roles);
        onToken = softHsm && receiver != null && moduleOf(receiver) == token.module.getFunctionList();
        fixtureFailuresBefore = FixtureFailure.made;
    }

    // The real token must stay usable from round to round: its PINs are
    // never changed and it is never initialised anew.
    void keepTokenUsable(String k) {
        if (k.equals("NativePKCS11Session.setPIN") && isRealPin(args[0])) args[1] = args[0];
        // A PIN that reaches the module (50 bytes at most) would become the user's.
        if (k.equals("NativePKCS11Session.initPIN") && args[0] instanceof String && utfLength((String) args[0]) <= 50) {
            args[0] = SoftToken.USER_PIN;
        }
        if (k.equals("NativePKCS11Slot.initToken") && SoftToken.SO_PIN.equals(args[0])) args[0] = "not-the-pin";
        // The real module does not check a key's type when an operation
        // starts, and then ends the process (measured with 2.6.1 from plain
        // C): SIGSEGV when signing with DSA and any key but a DSA key, or
        // verifying an RSA signature with a secret key; exit(5) when
        // signing with RSA_X_509 and a secret key, or encrypting more bytes
        // than the modulus with RSA_X_509. No bridge can stand between a
        // module and its own faults, so those calls get other mechanisms and
        // the token's RSA keys.
        if (k.endsWith("Init") && !k.endsWith("findObjectsInit") && !k.endsWith("digestInit")) {
            int mechanism = (Integer) args[0];
            if (contains(DSA_MECHANISMS, mechanism)) args[0] = 0x6;  // CKM_SHA1_RSA_PKCS
            if (mechanism == 0x3) args[0] = 0x1;                     // CKM_RSA_X_509 -> CKM_RSA_PKCS
            if (contains(RSA_MECHANISMS, (Integer) args[0]) && args[2] != null && !quietKey(args[2])) {
                args[2] = rnd.nextBoolean() ? token.rsaPrivate : token.rsaPublic;
            }
        }
        // Key sizes the real module would spend minutes or gigabytes on.
        if (k.startsWith("NativePKCS11Session.generateKey") || k.equals("NativePKCS11Session.deriveKey")
            || k.equals("NativePKCS11Session.unwrapKey") || k.equals("NativePKCS11Session.createObject")
            || k.equals("NativePKCS11Object.copy") || k.equals("NativePKCS11Object.setAttributeValues")) {
            for (int i = 0; i + 1 < args.length; i++) {
                if (args[i] instanceof int[] && args[i + 1] instanceof Object[]) {
                    tameKeySizes((int[]) args[i], (Object[]) args[i + 1]);
                }
            }
        }
        if (k.equals("NativePKCS11Object.setAttributeValue") || k.equals("NativePKCS11Object.setIntAttributeValue")) {
            int type = (Integer) args[0];
            if (isKeySize(type)) args[1] = 16;
        }
    }

    // DSA, ECDSA and EdDSA signatures in every hash variant.
    static final int[] DSA_MECHANISMS = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1041, 0x1042, 0x1043, 0x1044,
        0x1045, 0x1046, 0x1057};
    // RSA PKCS #1, PSS and OAEP in every hash variant.
    static final int[] RSA_MECHANISMS = {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x9, 0xD, 0xE, 0x40, 0x41, 0x42, 0x43,
        0x44, 0x45, 0x46, 0x47};

    /** Bytes of a string in modified UTF-8. */
    static int utfLength(String s) {
        int n = 0;
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            n += (c >= 0x1 && c <= 0x7F) ? 1 : (c <= 0x7FF) ? 2 : 3;
        }
        return n;
    }

    static boolean isRealPin(Object pin) {
        return SoftToken.USER_PIN.equals(pin) || SoftToken.SO_PIN.equals(pin);
    }

    static boolean isKeySize(int type) {
        // CKA_MODULUS_BITS, CKA_PRIME_BITS, CKA_SUBPRIME_BITS, CKA_VALUE_BITS, CKA_VALUE_LEN
        return type == 0x121 || type == 0x133 || type == 0x134 || type == 0x160 || type == 0x161;
    }

    static boolean isDomainValue(int type) {
        // CKA_MODULUS, CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_PUBLIC_EXPONENT
        return type == 0x120 || type == 0x130 || type == 0x131 || type == 0x132 || type == 0x122;
    }

    void tameKeySizes(int[] types, Object[] values) {
        for (int i = 0; i < Math.min(types.length, values.length); i++) {
            if (isKeySize(types[i]) && values[i] instanceof Integer) {
                int v = (Integer) values[i];
                if (v < 0 || v > 1024) replace(values, i, types[i] == 0x121 ? 512 : 16);
            }
            if (isDomainValue(types[i]) && values[i] != null) {
                boolean small = (values[i] instanceof byte[] && ((byte[]) values[i]).length <= 256)
                    || (values[i] instanceof BigInteger && !(values[i] instanceof Liars.LyingBigInteger)
                        && ((BigInteger) values[i]).bitLength() <= 2048);
                if (!small) replace(values, i, BigInteger.valueOf(65537));
            }
        }
    }

    // values may be a String[] or an Integer[]: what does not fit there becomes null.
    static void replace(Object[] values, int i, Object value) {
        try {
            values[i] = value;
        } catch (ArrayStoreException e) {
            values[i] = null;
        }
    }

    void noteUntouched(String k, String roles) {
        boolean generate = k.equals("NativePKCS11Session.generateRandom");
        for (int i = 0; i < roles.length(); i++) {
            char r = roles.charAt(i);
            if (r == 'B' && args[i] instanceof byte[]) {
                byte[] a = (byte[]) args[i];
                boolean output = generate || (roles.equals("BoLBo") && i == 3) || roles.equals("Bo")
                    || k.equals("NativePKCS11Session.wrapKey");
                if (!output) {
                    if (roles.equals("BoLBo") && args[3] == args[0]) continue;  // written as the output
                    untouchedArray(a);
                } else {
                    int off = (Integer) args[i + 1];
                    int end = a.length;
                    if (generate) {
                        long e = (long) off + (Integer) args[i + 2];
                        end = (int) Math.max(Math.min(e, a.length), 0);
                    }
                    outsideWindow(a, off, end);
                }
            }
            if (r == 'W' && args[i] instanceof Object[]) {
                for (Object v : (Object[]) args[i]) {
                    if (v instanceof byte[]) untouchedArray((byte[]) v);
                }
            }
        }
    }

    void untouchedArray(byte[] a) {
        untouched.add(a);
        if (a.length <= 65536) {
            untouchedCopies.add(a.clone());
            untouchedHashes.add(0);
        } else {
            untouchedCopies.add(null);
            untouchedHashes.add(Arrays.hashCode(a));
        }
    }

    void outsideWindow(byte[] a, int off, int end) {
        if (off < 0 || off > a.length || a.length > 65536) return;  // refused before, or too big to copy
        outsideArrays.add(a);
        outsideRanges.add(new int[] {off, Math.max(off, end)});
        outsideCopies.add(a.clone());
    }

    <T> T pick(List<T> list) {
        return list.get(rnd.nextInt(list.size()));
    }

    int pick(int[] values) {
        return values[rnd.nextInt(values.length)];
    }

    Object receiverFor(Class<?> c) {
        boolean broken = rnd.nextInt(100) < 12;
        if (c == NativePKCS11.class) return broken ? pick(brokenModules) : pick(modules);
        if (c == NativePKCS11Slot.class) return broken ? pick(brokenSlots) : pick(slots);
        if (c == NativePKCS11Session.class) {
            if (broken) return pick(brokenSessions);
            if (!learnedSessions.isEmpty() && rnd.nextInt(4) == 0) return pick(learnedSessions);
            return pick(sessions);
        }
        if (broken) return pick(brokenObjects);
        if (!learnedObjects.isEmpty() && rnd.nextInt(3) == 0) return pick(learnedObjects);
        return pick(objects);
    }

    // -----------------------------------------------------------------------
    // Values

    static final int[] EDGE_INTS = {
        0, 1, -1, 2, 7, 8, 16, 20, 24, 0x7F, 0x80, 0xFF, 0x100, 0xFFFF, 0x10000,
        Integer.MIN_VALUE, Integer.MIN_VALUE + 1, Integer.MAX_VALUE, Integer.MAX_VALUE - 1,
        0x80000000 | 0x1, 0x7FFFFFF0, 0xFFFFFF00};

    int anyInt() {
        int r = rnd.nextInt(10);
        if (r < 5) return pick(EDGE_INTS);
        if (r < 8) return rnd.nextInt(1000);
        return rnd.nextInt();
    }

    int sessionFlags() {
        int[] flags = {0x4, 0x6, 0x6, 0x6, 0x4, 0x2, 0, -1, 0x1};
        return rnd.nextInt(5) == 0 ? anyInt() : pick(flags);
    }

    // Mechanisms the real module works with, and the key each needs.
    static final int[] FRIENDLY_MECHANISMS = {
        0x132, 0x133, 0x136, 0x1, 0x3, 0x6, 0x220, 0x210, 0x221, 0x211, 0x131, 0x350, 0x120, 0x5};

    int mechanism(boolean plausible) {
        int r = rnd.nextInt(100);
        if (plausible || r < 20) return pick(FRIENDLY_MECHANISMS);
        if (r < 60) return pick(mechanismTypes);
        if (r < 70) return 0x80000000 | rnd.nextInt(0x1000);
        return anyInt();
    }

    // Attribute types whose kind is known: bool, int, string, bytes, big integer, date.
    static final int[] BOOL_TYPES = {0x1, 0x2, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x10A, 0x10C, 0x162, 0x170,
        0x202, 0x210, 0x86};
    static final int[] INT_TYPES = {0x0, 0x100, 0x161, 0x121, 0x80, 0x166, 0x87};
    static final int[] STRING_TYPES = {0x3, 0x10, 0x89};
    static final int[] BYTES_TYPES = {0x11, 0x102, 0x101, 0x81, 0x82, 0x180, 0x181, 0x90};
    static final int[] INT_ARRAY_TYPES = {0x40000600};
    static final int[] BIG_TYPES = {0x120, 0x122, 0x123, 0x130, 0x131, 0x132};
    static final int[] DATE_TYPES = {0x110, 0x111};

    int attributeType(boolean plausible) {
        int r = rnd.nextInt(100);
        if (plausible || r < 40) {
            switch (rnd.nextInt(7)) {
                case 0: return pick(BOOL_TYPES);
                case 1: return pick(INT_TYPES);
                case 2: return pick(STRING_TYPES);
                case 3: return pick(BYTES_TYPES);
                case 4: return pick(BIG_TYPES);
                case 5: return pick(INT_ARRAY_TYPES);
                default: return pick(DATE_TYPES);
            }
        }
        if (r < 60) return pick(attributeTypes);
        if (r < 70) return -1;
        if (r < 78) return 0x80000000 | rnd.nextInt(0x100);
        return anyInt();
    }

    Object plausibleValue(int type) {
        if (contains(BOOL_TYPES, type)) return rnd.nextBoolean();
        if (contains(INT_TYPES, type)) return type == 0x0 ? rnd.nextInt(5) : type == 0x100 ? pick(new int[] {0x10, 0x15, 0}) : 16;
        if (contains(STRING_TYPES, type)) return string(40);
        if (contains(BYTES_TYPES, type)) return randomBytes(rnd.nextInt(48));
        if (contains(BIG_TYPES, type)) return new BigInteger(1 + rnd.nextInt(2048), new java.util.Random(rnd.nextLong()));
        if (contains(DATE_TYPES, type)) return new Date(rnd.nextLong(-5_000_000_000_000L, 250_000_000_000_000L));
        if (contains(INT_ARRAY_TYPES, type)) return intArray();
        return anyValue();
    }

    static boolean contains(int[] list, int v) {
        for (int x : list) if (x == v) return true;
        return false;
    }

    byte[] randomBytes(int n) {
        byte[] b = new byte[n];
        rnd.nextBytes(b);
        return b;
    }

    byte[] byteArray(boolean plausible) {
        int r = rnd.nextInt(10000);
        if (plausible) {
            if (r < 200) return null;
            int[] sizes = {0, 8, 16, 20, 24, 64, 117, 128, 256, 1000};
            return randomBytes(pick(sizes));
        }
        if (r < 800) return null;
        if (r < 1600) return new byte[0];
        if (r < 5500) return randomBytes(1 + rnd.nextInt(64));
        if (r < 8000) return randomBytes(65 + rnd.nextInt(4096));
        if (r < 9950) return randomBytes(pick(new int[] {8, 16, 20, 24, 128, 255, 256, 257}));
        if (r < 9998) return big;
        return huge;
    }

    int offset(boolean plausible, byte[] a) {
        int n = a == null ? 0 : a.length;
        int r = rnd.nextInt(100);
        if (plausible || r < 45) return r < 10 && n > 0 ? rnd.nextInt(n) : 0;
        switch (r % 10) {
            case 0: return n;
            case 1: return n - 1;
            case 2: return n + 1;
            case 3: return -1;
            case 4: return Integer.MIN_VALUE;
            case 5: return Integer.MAX_VALUE;
            case 6: return Integer.MAX_VALUE - 1;
            case 7: return rnd.nextInt(n + 1);
            case 8: return rnd.nextInt();
            default: return 1;
        }
    }

    int length(boolean plausible, byte[] a, int off) {
        int n = a == null ? 0 : a.length;
        long rest = (long) n - off;
        int fits = (int) Math.max(0, Math.min(rest, Integer.MAX_VALUE));
        int r = rnd.nextInt(100);
        if (plausible || r < 45) return fits;
        switch (r % 10) {
            case 0: return 0;
            case 1: return fits + 1;
            case 2: return fits - 1;
            case 3: return -1;
            case 4: return Integer.MIN_VALUE;
            case 5: return Integer.MAX_VALUE;
            case 6: return Integer.MAX_VALUE - off + 1;  // off + length wraps around in 32 bits
            case 7: return (int) rnd.nextLong(fits + 1L);
            case 8: return rnd.nextInt();
            default: return 1;
        }
    }

    String string(int maxLength) {
        int n = rnd.nextInt(maxLength + 1);
        StringBuilder b = new StringBuilder(n);
        for (int i = 0; i < n; i++) {
            switch (rnd.nextInt(12)) {
                case 0: b.append('\u0000'); break;
                case 1: b.appendCodePoint(0x10000 + rnd.nextInt(0x100000)); break;  // a surrogate pair
                case 2: b.append((char) (0xD800 + rnd.nextInt(0x800))); break;      // an unpaired surrogate
                case 3: b.append((char) (0x80 + rnd.nextInt(0x780))); break;        // two bytes in UTF-8
                case 4: b.append((char) (0x800 + rnd.nextInt(0xD000))); break;      // three bytes
                case 5: b.append('\uFFFF'); break;
                default: b.append((char) (0x20 + rnd.nextInt(0x5F)));
            }
        }
        return b.toString();
    }

    // A string of exactly `bytes` bytes in modified UTF-8, in one- to six-byte characters.
    String stringOfBytes(int bytes) {
        StringBuilder b = new StringBuilder();
        int left = bytes;
        while (left > 0) {
            int r = rnd.nextInt(5);
            if (r == 0 && left >= 6) {
                b.appendCodePoint(0x1F600);
                left -= 6;
            } else if (r == 1 && left >= 3) {
                b.append('\u20AC');
                left -= 3;
            } else if (r == 2 && left >= 2) {
                b.append(rnd.nextBoolean() ? '\u0000' : '\u00E9');  // U+0000 takes two bytes
                left -= 2;
            } else {
                b.append('a');
                left -= 1;
            }
        }
        return b.toString();
    }

    String pin() {
        int r = rnd.nextInt(100);
        if (softHsm && r < 30) return rnd.nextBoolean() ? SoftToken.USER_PIN : SoftToken.SO_PIN;
        if (r < 38) return null;
        if (r < 45) return "";
        if (r < 60) return stringOfBytes(pick(new int[] {1, 4, 49, 50, 51, 52, 100}));
        if (r < 62) return longText;
        return string(60);
    }

    String label() {
        int r = rnd.nextInt(100);
        if (r < 10) return null;
        if (r < 18) return "";
        if (r < 60) return stringOfBytes(pick(new int[] {1, 5, 31, 32, 33, 34, 64}));
        if (r < 62) return longText;
        return string(40);
    }

    String fileName() {
        int r = rnd.nextInt(100);
        if (r < 10) return null;
        if (r < 14) return "";
        if (r < 50) return libraryNames[rnd.nextInt(libraryNames.length)];
        if (r < 60) return "/nonexistent/" + stringOfBytes(pick(new int[] {1, 20, 186, 187, 188, 250}));
        if (r < 62) return longText;
        return "/nonexistent/" + string(60);
    }

    Object anyObject() {
        switch (rnd.nextInt(8)) {
            case 0: case 1: case 2: case 3: return null;
            case 4: return new Object();
            case 5: return "callback";
            case 6: return pick(sessions);
            default: return new int[3];
        }
    }

    NativePKCS11Object key(boolean plausible) {
        int r = rnd.nextInt(100);
        if (plausible && token != null) return pick(token.objects);
        if (r < 10) return null;
        if (r < 16) return new NativePKCS11Object(pick(sessions), 0);  // no handle: ends the call quietly
        if (r < 22) return pick(brokenObjects);
        if (r < 35 && !learnedObjects.isEmpty()) return pick(learnedObjects);
        return pick(objects);
    }

    BigInteger bigInteger() {
        switch (rnd.nextInt(12)) {
            case 0: return BigInteger.ZERO;
            case 1: return BigInteger.valueOf(rnd.nextLong()).negate();
            case 2: return new BigInteger(8 * (1 + rnd.nextInt(4096)), new java.util.Random(rnd.nextLong()));
            case 3: return BigInteger.ONE.shiftLeft(8 * 4096).negate();
            case 4: return new Liars.LyingBigInteger(new int[] {8}, randomBytes(1 + rnd.nextInt(2000)), false, false);
            case 5: return new Liars.LyingBigInteger(new int[] {Integer.MAX_VALUE}, randomBytes(4), false, false);
            case 6: return new Liars.LyingBigInteger(new int[] {-1, Integer.MIN_VALUE}, randomBytes(3), false, false);
            case 7: return new Liars.LyingBigInteger(new int[] {16, 4096}, randomBytes(300), false, false);
            case 8: return new Liars.LyingBigInteger(new int[] {64}, null, false, false);
            case 9: return new Liars.LyingBigInteger(new int[] {64}, new byte[0], rnd.nextBoolean(), !rnd.nextBoolean());
            case 10: return new Liars.LyingBigInteger(new int[] {0}, new byte[] {0, 0, 0, 0}, false, false);
            default: return BigInteger.valueOf(rnd.nextInt());
        }
    }

    Date date() {
        switch (rnd.nextInt(8)) {
            case 0: return new Liars.LyingDate(0, true);
            case 1: return new Liars.LyingDate(Long.MIN_VALUE, false);
            case 2: return new Liars.LyingDate(Long.MAX_VALUE, false);
            case 3: return new Liars.LyingDate(-62_135_596_800_000L - 1, false);  // the day before year 1
            case 4: return new Liars.LyingDate(253_402_300_800_000L, false);      // the first day of year 10000
            case 5: return new Date(-1);
            default: return new Date(rnd.nextLong(-100_000_000_000_000L, 300_000_000_000_000L));
        }
    }

    byte[] iv() {
        switch (rnd.nextInt(8)) {
            case 0: return null;
            case 1: return new byte[0];
            case 2: return randomBytes(7);
            case 3: return randomBytes(9);
            case 4: return randomBytes(24);
            case 5: return rnd.nextInt(50) == 0 ? big : randomBytes(100);
            default: return randomBytes(8);
        }
    }

    // Mechanism types for CKA_ALLOWED_MECHANISMS: empty, a few, hostile ints, many.
    int[] intArray() {
        int n = rnd.nextInt(50) == 0 ? 5000 : rnd.nextInt(6);
        int[] a = new int[n];
        for (int i = 0; i < n; i++) a[i] = rnd.nextBoolean() ? pick(FRIENDLY_MECHANISMS) : anyInt();
        return a;
    }

    // The parameter classes of the later mechanisms, with hostile fields.
    Object laterMechanismParameter() {
        switch (rnd.nextInt(6)) {
            case 0: return new PKCS11MechPar_RSA_PKCS_PSS(anyInt(), anyInt(), anyInt());
            case 1: return new PKCS11MechPar_RSA_PKCS_OAEP(anyInt(), anyInt(), anyInt(), rnd.nextInt(20) == 0 ? big : iv());
            case 2: return new PKCS11MechPar_GCM(rnd.nextInt(20) == 0 ? big : iv(), iv(), anyInt());
            case 3: return new PKCS11MechPar_AES_CTR(anyInt(), rnd.nextBoolean() ? randomBytes(16) : iv());
            case 4: return new PKCS11MechPar_ECDH1_DERIVE(anyInt(), iv(), rnd.nextInt(20) == 0 ? big : iv());
            default: return intArray();
        }
    }

    // The parameter classes of the kinds each with its own descriptor (EdDSA to SP 800-108),
    // with hostile fields: null and oversized arrays, negative counts and bit lengths, key
    // objects of broken chains, data parameters of unknown types and null elements.
    Object kindParameter() {
        switch (rnd.nextInt(18)) {
            case 0: return new PKCS11MechPar_EDDSA(rnd.nextBoolean(), iv());
            case 1: return new PKCS11MechPar_SALSA20_CHACHA20_POLY1305(rnd.nextInt(20) == 0 ? big : iv(), iv());
            case 2: return new PKCS11MechPar_CHACHA20(iv(), iv());
            case 3: return new PKCS11MechPar_HKDF(rnd.nextBoolean(), rnd.nextBoolean(), anyInt(), anyInt(), iv(),
                    rnd.nextBoolean() || objects.isEmpty() ? null : pick(objects), rnd.nextInt(20) == 0 ? big : iv());
            case 4: return new PKCS11MechPar_CCM(anyInt(), iv(), iv(), anyInt());
            case 5: return new PKCS11MechPar_KEY_DERIVATION_STRING(rnd.nextInt(20) == 0 ? big : iv());
            case 6: return new PKCS11MechPar_DES_CBC_ENCRYPT_DATA(iv(), iv());
            case 7: return new PKCS11MechPar_AES_CBC_ENCRYPT_DATA(rnd.nextBoolean() ? randomBytes(16) : iv(), iv());
            case 8: return new PKCS11MechPar_PKCS5_PBKD2(anyInt(), iv(), anyInt(), anyInt(), iv(), iv(), rnd.nextBoolean());
            case 9: return new PKCS11MechPar_SSL3_MASTER_KEY_DERIVE(iv(), iv());
            case 10: return new PKCS11MechPar_TLS12_MASTER_KEY_DERIVE(iv(), iv(), anyInt());
            case 11: return new PKCS11MechPar_SSL3_KEY_MAT(anyInt(), anyInt(), ivBits(), rnd.nextBoolean(), iv(), iv());
            case 12: return new PKCS11MechPar_TLS12_KEY_MAT(anyInt(), anyInt(), ivBits(), rnd.nextBoolean(), iv(),
                    iv(), anyInt());
            case 13: return new PKCS11MechPar_TLS_MAC(anyInt(), anyInt(), anyInt());
            case 14: return new PKCS11MechPar_TLS_KDF(anyInt(), iv(), iv(), iv(), iv());
            case 15: return new PKCS11MechPar_SP800_108_KDF(anyInt(), dataParams());
            case 16: return new PKCS11MechPar_SP800_108_FEEDBACK_KDF(anyInt(), dataParams(), iv());
            default: return rnd.nextInt(3) == 0 ? anyInt() & 0x1FFFF : anyInt();  // a CK_VERSION as an Integer
        }
    }

    int ivBits() {
        switch (rnd.nextInt(6)) {
            case 0: return -8;
            case 1: return 12;
            case 2: return 0;
            case 3: return rnd.nextInt(50) == 0 ? 0x7FFFFFF8 : 64;
            default: return 128;
        }
    }

    PKCS11MechPar_PRF_DATA_PARAM[] dataParams() {
        if (rnd.nextInt(10) == 0) return null;
        int n = rnd.nextInt(50) == 0 ? 300 : rnd.nextInt(5);
        PKCS11MechPar_PRF_DATA_PARAM[] params = new PKCS11MechPar_PRF_DATA_PARAM[n];
        for (int i = 0; i < n; i++) {
            switch (rnd.nextInt(6)) {
                case 0: params[i] = PKCS11MechPar_PRF_DATA_PARAM.counter(rnd.nextBoolean(), anyInt()); break;
                case 1: params[i] = PKCS11MechPar_PRF_DATA_PARAM.iterationVariable(); break;
                case 2: params[i] = PKCS11MechPar_PRF_DATA_PARAM.optionalCounter(rnd.nextBoolean(), anyInt()); break;
                case 3: params[i] = PKCS11MechPar_PRF_DATA_PARAM.dkmLength(anyInt(), rnd.nextBoolean(), anyInt()); break;
                case 4: params[i] = PKCS11MechPar_PRF_DATA_PARAM.byteArray(rnd.nextInt(20) == 0 ? big : iv()); break;
                default: params[i] = null;
            }
        }
        return params;
    }

    Object mechanismParameter() {
        if (rnd.nextInt(3) == 0) return rnd.nextBoolean() ? laterMechanismParameter() : kindParameter();
        switch (rnd.nextInt(16)) {
            case 0: return new PKCS11MechPar_RC2(anyInt());
            case 1: return new PKCS11MechPar_RC2_CBC(anyInt(), iv());
            case 2: return new PKCS11MechPar_RC2_GENMAC(anyInt(), anyInt());
            case 3: return new PKCS11MechPar_RC5(anyInt(), anyInt());
            case 4: return new PKCS11MechPar_RC5_CBC(anyInt(), anyInt(), iv());
            case 5: return new PKCS11MechPar_RC5_GENMAC(anyInt(), anyInt(), anyInt());
            case 6: case 7: return new PKCS11MechPar_PBE(iv(), iv(), iv(), anyInt());
            case 8: return new Liars.ShadowRC2Cbc(anyInt(), iv());
            case 9: return new Liars.ShadowRC5Cbc(anyInt(), anyInt(), iv(), iv());
            case 10: return new Liars.ShadowPBE(iv(), iv(), iv(), anyInt());
            case 11: return new PKCS11MechPar_RC5_CBC(anyInt(), anyInt(), rnd.nextInt(20) == 0 ? huge : big);
            case 12: return new PKCS11MechPar_PBE(randomBytes(8), big, iv(), anyInt());
            default: return new PKCS11MechPar_RC2_CBC(anyInt(), randomBytes(8));
        }
    }

    Object anyValue() {
        switch (rnd.nextInt(20)) {
            case 0: return null;
            case 1: case 2: return rnd.nextBoolean();
            case 3: case 4: return anyInt();
            case 5: case 6: return string(40);
            case 7: return rnd.nextInt(200) == 0 ? longText : stringOfBytes(rnd.nextInt(300));
            case 8: case 9: return byteArray(false);
            case 10: case 11: return bigInteger();
            case 12: case 13: return date();
            case 14: return pick(objects);
            case 15: return new Object();
            case 16: return new int[] {1, 2};
            case 17: return new Object[] {1, "x"};
            case 18: return mechanismParameter();
            default: return pick(brokenObjects);
        }
    }

    Object parameter(boolean plausible, int mechanism) {
        if (plausible) {
            switch (mechanism) {
                case 0x133: case 0x136: return randomBytes(8);  // DES3 CBC: an 8-byte iv
                default: return null;
            }
        }
        int r = rnd.nextInt(100);
        if (r < 30) return null;
        if (r < 40) return kindParameter();  // often of the mechanism's own kind, by chance
        if (r < 55) return anyValue();
        if (r < 60) return randomBytes(24);
        return mechanismParameter();
    }

    Object attributeValue(boolean plausible, int type) {
        return plausible ? plausibleValue(type) : anyValue();
    }

    /** {int[] types, Object[] values}. */
    Object[] template(boolean plausible) {
        int r = rnd.nextInt(10000);
        if (!plausible && r < 700) return new Object[] {rnd.nextBoolean() ? null : new int[1], rnd.nextBoolean() ? null : new Object[1]};
        int n;
        if (r < 1200) {
            n = 0;
        } else if (r < 8800) {
            n = 1 + rnd.nextInt(8);
        } else if (r < 9980) {
            n = 9 + rnd.nextInt(60);
        } else if (r < 9998) {
            n = 200 + rnd.nextInt(1800);
        } else {
            n = 20000;
        }
        int[] types = new int[n];
        Object[] values;
        int kind = plausible ? 0 : rnd.nextInt(20);
        if (kind == 1) {
            values = new String[n];
        } else if (kind == 2) {
            values = new Integer[n];
        } else if (kind == 3) {
            values = new byte[n][];
        } else {
            values = new Object[n];
        }
        for (int i = 0; i < n; i++) {
            types[i] = attributeType(plausible);
            if (kind == 1) {
                values[i] = rnd.nextInt(10) == 0 ? null : string(20);
            } else if (kind == 2) {
                values[i] = rnd.nextInt(10) == 0 ? null : anyInt();
            } else if (kind == 3) {
                values[i] = rnd.nextInt(10) == 0 ? null : randomBytes(rnd.nextInt(40));
            } else {
                values[i] = plausible ? plausibleValue(types[i]) : anyValue();
            }
        }
        if (!plausible && rnd.nextInt(20) == 0) {
            // Arrays of different lengths.
            return rnd.nextBoolean() ? new Object[] {Arrays.copyOf(types, n + 1), values}
                                     : new Object[] {types, Arrays.copyOf(values, n + 1)};
        }
        return new Object[] {types, values};
    }

    // -----------------------------------------------------------------------
    // Checks of a successful call; each returns what is wrong, or null.

    public String checkVoid() {
        return checkArrays();
    }

    public String checkInt(int result) {
        String k = key(natives[method]);
        String roles = nativeRoles[method];
        int outIndex = -1;
        if (roles.equals("BoLBo")) outIndex = 3;
        if (roles.equals("Bo")) outIndex = 0;
        if (k.equals("NativePKCS11Session.wrapKey")) outIndex = 4;
        boolean quiet = k.equals("NativePKCS11Session.wrapKey") && result == 0
            && (quietKey(args[2]) || quietKey(args[3]));  // a key without a handle ends the call
        if (outIndex >= 0 && !quiet) {
            byte[] out = (byte[]) args[outIndex];
            int off = (Integer) args[outIndex + 1];
            int room = out.length - off;
            boolean recovered = k.equals("NativePKCS11Session.verifyRecover") && result == -1;
            if (!recovered && (result < 0 || result > room)) {
                return "result " + result + " is outside the output room 0.." + room;
            }
            // Only the bytes the module reported are written: the rest of the room is as it was.
            written(out, off, off + Math.max(result, 0));
        }
        return checkArrays();
    }

    /** Narrows what a successful call may have changed in an output array to [from, to). */
    void written(byte[] out, int from, int to) {
        for (int i = 0; i < outsideArrays.size(); i++) {
            if (outsideArrays.get(i) == out) outsideRanges.set(i, new int[] {from, to});
        }
    }

    /**
     * Check of a call that raised: no array holds anything of the call's, the
     * output arrays included (a failed call writes no output).
     */
    public String checkFailed() {
        for (int i = 0; i < outsideArrays.size(); i++) outsideRanges.set(i, new int[] {0, 0});
        String problem = checkArrayContents();
        return problem == null ? null : "after a failed call: " + problem;
    }

    public String checkBoolean(boolean result) {
        return checkArrays();
    }

    public String checkLong(long result) {
        return result == 0 ? "a bound module with function list address 0" : checkArrays();
    }

    public String checkObject(Object r) {
        String problem = checkResult(key(natives[method]), r);
        return problem != null ? problem : checkArrays();
    }

    long fixtureFailuresBefore;

    String checkArrays() {
        if (FixtureFailure.made != fixtureFailuresBefore) return "a fixture's exception was swallowed";
        return checkArrayContents();
    }

    String checkArrayContents() {
        for (int i = 0; i < untouched.size(); i++) {
            byte[] a = untouched.get(i);
            byte[] copy = untouchedCopies.get(i);
            boolean same = copy != null ? Arrays.equals(a, copy) : Arrays.hashCode(a) == untouchedHashes.get(i);
            if (!same) return "an input array of " + a.length + " bytes was changed";
        }
        for (int i = 0; i < outsideArrays.size(); i++) {
            byte[] a = outsideArrays.get(i);
            byte[] copy = outsideCopies.get(i);
            int[] window = outsideRanges.get(i);
            for (int j = 0; j < a.length; j++) {
                if ((j < window[0] || j >= window[1]) && a[j] != copy[j]) {
                    return "byte " + j + " outside the output window " + window[0] + ".." + window[1] + " was changed";
                }
            }
        }
        return null;
    }

    static boolean quietKey(Object key) {
        return key != null && bridgeIntField(key, "objectID") == 0;
    }

    /** An int field as the bridge reads it: looked up from the run-time class upwards. */
    static int bridgeIntField(Object obj, String name) {
        for (Class<?> c = obj.getClass(); c != null; c = c.getSuperclass()) {
            try {
                Field f = c.getDeclaredField(name);
                if (f.getType() != int.class) continue;
                f.setAccessible(true);
                return f.getInt(obj);
            } catch (NoSuchFieldException e) {
                // on to the superclass
            } catch (IllegalAccessException e) {
                throw new IllegalStateException(e);
            }
        }
        throw new IllegalStateException("no int field " + name);
    }

    static Object hostField(Object obj, Class<?> declaring, String name) {
        try {
            Field f = declaring.getDeclaredField(name);
            f.setAccessible(true);
            return f.get(obj);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
    }

    static String checkText(String s, int width, String what) {
        if (s == null) return what + " is null";
        if (s.length() > width) return what + " has " + s.length() + " characters, more than its field's " + width + " bytes";
        return null;
    }

    static String firstProblem(String... problems) {
        for (String p : problems) if (p != null) return p;
        return null;
    }

    String ownedBySession(Object r, Object session) {
        if (!(r instanceof NativePKCS11Object)) return "not a NativePKCS11Object: " + r;
        if (r.getClass() != NativePKCS11Object.class) return "a subclass of NativePKCS11Object";
        Object s = hostField(r, NativePKCS11Object.class, "session");
        return s == session ? null : "the new object does not belong to the session it was made in";
    }

    String checkResult(String k, Object r) {
        switch (k) {
            case "NativePKCS11.getInfo": {
                if (!(r instanceof PKCS11Info)) return "not a PKCS11Info: " + r;
                PKCS11Info i = (PKCS11Info) r;
                return firstProblem(checkText(i.getManufacturerID(), 32, "manufacturerID"),
                                    checkText(i.getLibraryDescription(), 32, "libraryDescription"));
            }
            case "NativePKCS11.getSlotList": {
                if (!(r instanceof PKCS11Slot[])) return "not a PKCS11Slot[]: " + r;
                if (r.getClass() != PKCS11Slot[].class) return "an array of class " + r.getClass().getName();
                for (PKCS11Slot s : (PKCS11Slot[]) r) {
                    String p = slotOf(s, receiver);
                    if (p != null) return p;
                }
                return null;
            }
            case "NativePKCS11.waitForSlotEvent":
                if (r == null) return (Boolean) args[0] ? "null from a blocking wait" : null;
                return slotOf(r, receiver);
            case "NativePKCS11Slot.getInfo": {
                if (!(r instanceof PKCS11SlotInfo)) return "not a PKCS11SlotInfo: " + r;
                PKCS11SlotInfo i = (PKCS11SlotInfo) r;
                return firstProblem(checkText(i.getSlotDescription(), 64, "slotDescription"),
                                    checkText(i.getManufacturerID(), 32, "manufacturerID"));
            }
            case "NativePKCS11Slot.getTokenInfo": {
                if (!(r instanceof PKCS11TokenInfo)) return "not a PKCS11TokenInfo: " + r;
                PKCS11TokenInfo i = (PKCS11TokenInfo) r;
                return firstProblem(checkText(i.getLabel(), 32, "label"),
                                    checkText(i.getManufacturerID(), 32, "manufacturerID"),
                                    checkText(i.getModel(), 16, "model"),
                                    checkText(i.getSerialNumber(), 16, "serialNumber"),
                                    i.getUtcTime() == null ? null : checkText(i.getUtcTime(), 16, "utcTime"),
                                    ((i.getFlags() & 0x40 /* CKF_CLOCK_ON_TOKEN */) != 0) != (i.getUtcTime() != null)
                                        ? "a time without a clock, or a clock without a time" : null);
            }
            case "NativePKCS11Slot.getMechanismList": {
                if (!(r instanceof int[])) return "not an int[]: " + r;
                Set<Integer> seen = new HashSet<>();
                for (int t : (int[]) r) if (!seen.add(t)) return "mechanism 0x" + Integer.toHexString(t) + " listed twice";
                return null;
            }
            case "NativePKCS11Slot.getMechanismInfo":
                return r instanceof PKCS11MechanismInfo ? null : "not a PKCS11MechanismInfo: " + r;
            case "NativePKCS11Slot.openSession": {
                if (!(r instanceof NativePKCS11Session) || r.getClass() != NativePKCS11Session.class) {
                    return "not a NativePKCS11Session: " + r;
                }
                Object slot = hostField(r, NativePKCS11Session.class, "slot");
                if (slot != receiver) return "the new session does not belong to its slot";
                learn(learnedSessions, (NativePKCS11Session) r);
                return null;
            }
            case "NativePKCS11Session.getInfo":
                return r instanceof PKCS11SessionInfo ? null : "not a PKCS11SessionInfo: " + r;
            case "NativePKCS11Session.getOperationState":
                return r instanceof byte[] ? null : "not a byte[]: " + r;
            case "NativePKCS11Session.createObject":
            case "NativePKCS11Session.generateKey":
                return learnObject(ownedBySession(r, receiver), r);
            case "NativePKCS11Session.unwrapKey":
                if (r == null) return quietKey(args[2]) ? null : "null without an exception";
                return learnObject(ownedBySession(r, receiver), r);
            case "NativePKCS11Session.deriveKey":
                if (r == null) return quietKey(args[2]) ? null : "null without an exception";
                return learnObject(ownedBySession(r, receiver), r);
            case "NativePKCS11Session.findObject":
                return r == null ? null : learnObject(ownedBySession(r, receiver), r);
            case "NativePKCS11Object.copy":
                return learnObject(ownedBySession(r, hostField(receiver, NativePKCS11Object.class, "session")), r);
            case "NativePKCS11Session.generateKeyPair": {
                if (!(r instanceof PKCS11Object[]) || ((PKCS11Object[]) r).length != 2) return "not two keys: " + r;
                for (PKCS11Object o : (PKCS11Object[]) r) {
                    String p = learnObject(ownedBySession(o, receiver), o);
                    if (p != null) return p;
                }
                return null;
            }
            case "NativePKCS11Object.getStringAttributeValue":
                return r instanceof String ? null : "not a String: " + r;
            case "NativePKCS11Object.getByteArrayAttributeValue":
                return r instanceof byte[] ? null : "not a byte[]: " + r;
            case "NativePKCS11Object.getDateAttributeValue":
                return r == null || r.getClass() == Date.class ? null : "not a Date: " + r;
            case "NativePKCS11Object.getBigIntegerAttributeValue":
                if (!(r instanceof BigInteger)) return "not a BigInteger: " + r;
                return ((BigInteger) r).signum() < 0 ? "a negative number from unsigned bytes" : null;
            case "NativePKCS11Object.getAttributeValue":
                if (r == null) return contains(DATE_TYPES, (Integer) args[0]) ? null : "null for a type that is not a date";
                if (r instanceof Boolean || r instanceof Integer || r instanceof String || r instanceof byte[]
                    || r.getClass() == Date.class || r.getClass() == BigInteger.class) {
                    return null;
                }
                if (r instanceof int[]) return contains(INT_ARRAY_TYPES, (Integer) args[0]) ? null : "an int[] for a type that is no array";
                return "a value of class " + r.getClass().getName();
            default:
                return "an object result from a method that has none: " + r;
        }
    }

    String slotOf(Object s, Object module) {
        if (!(s instanceof NativePKCS11Slot) || s.getClass() != NativePKCS11Slot.class) return "not a NativePKCS11Slot: " + s;
        Object m = hostField(s, NativePKCS11Slot.class, "pkcs11");
        return m == module ? null : "a slot of another module object";
    }

    String learnObject(String problem, Object r) {
        if (problem == null && r instanceof NativePKCS11Object) learn(learnedObjects, (NativePKCS11Object) r);
        return problem;
    }

    <T> void learn(List<T> list, T item) {
        if (list.size() < 64) {
            list.add(item);
        } else {
            list.set(rnd.nextInt(list.size()), item);
        }
    }

    /** The handles a successful result carries, for the harness to compare with what the module handed out. */
    public int[] returnedHandles(Object r) {
        if (r instanceof NativePKCS11Slot) return new int[] {((NativePKCS11Slot) r).getSlotID()};
        if (r instanceof NativePKCS11Session) return new int[] {((NativePKCS11Session) r).getSessionID()};
        if (r instanceof NativePKCS11Object) return new int[] {((NativePKCS11Object) r).getObjectID()};
        if (r instanceof Object[]) {
            Object[] a = (Object[]) r;
            int[] ids = new int[a.length];
            for (int i = 0; i < a.length; i++) {
                int[] one = returnedHandles(a[i]);
                if (one.length != 1) return new int[0];
                ids[i] = one[0];
            }
            return ids;
        }
        return new int[0];
    }

    // -----------------------------------------------------------------------
    // Reports

    /** The call drawn last, for a failure report. */
    public String describe() {
        StringBuilder b = new StringBuilder();
        b.append("seed ").append(seed).append(", call ").append(calls).append(": ")
            .append(key(natives[method])).append(" on ").append(describeValue(receiver)).append(" (");
        for (int i = 0; i < args.length; i++) {
            if (i > 0) b.append(", ");
            b.append(describeValue(args[i]));
        }
        return b.append(')').toString();
    }

    static String describeValue(Object v) {
        if (v == null) return "null";
        if (v instanceof byte[]) return "byte[" + ((byte[]) v).length + "]";
        if (v instanceof int[]) {
            int[] a = (int[]) v;
            StringBuilder b = new StringBuilder("int[" + a.length + "]{");
            for (int i = 0; i < Math.min(a.length, 8); i++) b.append(i > 0 ? "," : "").append("0x").append(Integer.toHexString(a[i]));
            return b.append(a.length > 8 ? ",...}" : "}").toString();
        }
        if (v instanceof Object[]) {
            Object[] a = (Object[]) v;
            StringBuilder b = new StringBuilder(v.getClass().getComponentType().getSimpleName() + "[" + a.length + "]{");
            for (int i = 0; i < Math.min(a.length, 8); i++) b.append(i > 0 ? ", " : "").append(describeValue(a[i]));
            return b.append(a.length > 8 ? ", ...}" : "}").toString();
        }
        if (v instanceof String) {
            String s = (String) v;
            StringBuilder b = new StringBuilder("\"");
            for (int i = 0; i < Math.min(s.length(), 40); i++) {
                char c = s.charAt(i);
                if (c >= 0x20 && c < 0x7F) {
                    b.append(c);
                } else {
                    b.append(String.format("\\u%04X", (int) c));
                }
            }
            return b.append(s.length() > 40 ? "...\" (" + s.length() + " chars)" : "\"").toString();
        }
        if (v instanceof Integer) return "0x" + Integer.toHexString((Integer) v);
        if (v instanceof NativePKCS11Object || v instanceof NativePKCS11Session || v instanceof NativePKCS11Slot) {
            return v.getClass().getSimpleName() + "[" + chain(v) + "]";
        }
        if (v instanceof NativePKCS11) return v.getClass().getSimpleName() + "[0x" + Long.toHexString(((NativePKCS11) v).getFunctionList()) + "]";
        if (v instanceof BigInteger && !(v instanceof Liars.LyingBigInteger)) return "BigInteger(" + ((BigInteger) v).bitLength() + " bits)";
        if (v instanceof Liars.LyingBigInteger || v instanceof Liars.LyingDate) return v.toString();
        return v.getClass().getSimpleName();
    }

    /** The function list address a host object's chain leads to (0 when broken). */
    static long moduleOf(Object v) {
        Object o = v;
        if (o instanceof NativePKCS11Object) o = hostField(o, NativePKCS11Object.class, "session");
        if (o instanceof NativePKCS11Session) o = hostField(o, NativePKCS11Session.class, "slot");
        if (o instanceof NativePKCS11Slot) o = hostField(o, NativePKCS11Slot.class, "pkcs11");
        return o instanceof NativePKCS11 ? ((NativePKCS11) o).getFunctionList() : 0;
    }

    static String chain(Object v) {
        StringBuilder b = new StringBuilder();
        Object o = v;
        if (o instanceof NativePKCS11Object) {
            b.append("object 0x").append(Integer.toHexString(bridgeIntField(o, "objectID"))).append(" < ");
            o = hostField(o, NativePKCS11Object.class, "session");
        }
        if (o instanceof NativePKCS11Session) {
            b.append("session 0x").append(Integer.toHexString(bridgeIntField(o, "sessionID"))).append(" < ");
            o = hostField(o, NativePKCS11Session.class, "slot");
        }
        if (o instanceof NativePKCS11Slot) {
            b.append("slot 0x").append(Integer.toHexString(bridgeIntField(o, "slotID"))).append(" < ");
            o = hostField(o, NativePKCS11Slot.class, "pkcs11");
        }
        if (o instanceof NativePKCS11) return b.append("module 0x").append(Long.toHexString(((NativePKCS11) o).getFunctionList())).toString();
        return b.append("null").toString();
    }
}
