package com.ostrel.pkcs11.reliability;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.List;

/**
 * A throwaway token of the real module (bound through the adapter), set up
 * through the bridge itself: initialised in the spare slot, a user PIN set,
 * and per round fresh sessions and keys for the fuzzer to work on.
 */
public final class SoftToken {
    public static final String SO_PIN = "reliability-so";
    public static final String USER_PIN = "reliability-user";
    public static final String LABEL = "reliability";

    static final int CKF_RW_SESSION = 0x2;
    static final int CKF_SERIAL_SESSION = 0x4;
    static final int CKF_TOKEN_INITIALIZED = 0x400;

    public final NativePKCS11 module;
    public final NativePKCS11Slot slot;
    public final int spareSlotID;

    public final List<NativePKCS11Session> sessions = new ArrayList<>();
    public final List<NativePKCS11Object> objects = new ArrayList<>();
    public NativePKCS11Object des3Key, genericKey, rsaPublic, rsaPrivate, dataObject;
    public byte[] wrappedGeneric = new byte[0];

    private SoftToken(NativePKCS11 module, NativePKCS11Slot slot, int spareSlotID) {
        this.module = module;
        this.slot = slot;
        this.spareSlotID = spareSlotID;
    }

    /** Initialises the spare slot's token and its user PIN. */
    public static SoftToken create(NativePKCS11 module) throws PKCS11Exception {
        NativePKCS11Slot spare = null;
        for (PKCS11Slot s : module.getSlotList(true)) {
            NativePKCS11Slot slot = (NativePKCS11Slot) s;
            if ((slot.getTokenInfo().getFlags() & CKF_TOKEN_INITIALIZED) == 0) spare = slot;
        }
        if (spare == null) throw new IllegalStateException("the module has no uninitialised slot");
        spare.initToken(SO_PIN, LABEL);

        NativePKCS11Slot token = null;
        int newSpare = 0;
        for (PKCS11Slot s : module.getSlotList(true)) {
            NativePKCS11Slot slot = (NativePKCS11Slot) s;
            if (slot.getTokenInfo().getLabel().equals(LABEL)) {
                token = slot;
            } else if ((slot.getTokenInfo().getFlags() & CKF_TOKEN_INITIALIZED) == 0) {
                newSpare = slot.getSlotID();
            }
        }
        if (token == null) throw new IllegalStateException("the new token is not listed");
        NativePKCS11Session so = token.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        so.login(true, SO_PIN);
        so.initPIN(USER_PIN);
        so.logout();
        so.close();
        return new SoftToken(module, token, newSpare);
    }

    static int[] types(int... t) {
        return t;
    }

    static Object[] values(Object... v) {
        return v;
    }

    /**
     * Closes whatever the last round left open, removes its token objects,
     * and opens sessions and makes keys afresh. Fails only when the token
     * cannot be used at all.
     */
    public void refresh(int sessionCount) throws PKCS11Exception {
        slot.closeAllSessions();
        sessions.clear();
        objects.clear();
        NativePKCS11Session first = slot.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        try {
            first.login(false, USER_PIN);
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() == 0x100) {
                // CKR_USER_ALREADY_LOGGED_IN
            } else if (e.getErrorCode() == 0xA0 || e.getErrorCode() == 0x102) {
                // The user PIN was changed or unset by a call of the last round: set it again.
                first.login(true, SO_PIN);
                first.initPIN(USER_PIN);
                first.logout();
                first.login(false, USER_PIN);
            } else {
                throw e;
            }
        }
        sessions.add(first);
        for (int i = 1; i < sessionCount; i++) {
            int flags = (i % 3 == 2) ? CKF_SERIAL_SESSION : CKF_SERIAL_SESSION | CKF_RW_SESSION;
            sessions.add(slot.openSession(flags, null, null));
        }

        // Token objects the last round made: gone, so that the store stays small.
        first.findObjectsInit(types(0x1), values(Boolean.TRUE));
        List<NativePKCS11Object> stale = new ArrayList<>();
        for (NativePKCS11Object o; stale.size() < 10000 && (o = first.findObject()) != null; ) stale.add(o);
        first.findObjectsFinal();
        for (NativePKCS11Object o : stale) {
            try {
                o.destroy();
            } catch (PKCS11Exception e) {
                // Not destroyable: left for the token to keep.
            }
        }

        Boolean t = Boolean.TRUE;
        Boolean f = Boolean.FALSE;
        des3Key = first.generateKey(0x131, null,
            types(0x1, 0x104, 0x105, 0x106, 0x107, 0x162, 0x103),
            values(f, t, t, t, t, t, f));
        genericKey = first.generateKey(0x350, null,
            types(0x1, 0x161, 0x108, 0x10A, 0x162, 0x103, 0x10C),
            values(f, 16, t, t, t, f, t));
        PKCS11Object[] pair = first.generateKeyPair(0x0, null,
            types(0x1, 0x121, 0x122, 0x104, 0x10A, 0x106),
            values(f, 1024, BigInteger.valueOf(65537), t, t, t),
            types(0x1, 0x2, 0x103, 0x105, 0x108, 0x107),
            values(f, t, t, t, t, t));
        rsaPrivate = (NativePKCS11Object) pair[0];
        rsaPublic = (NativePKCS11Object) pair[1];
        dataObject = first.createObject(types(0x0, 0x1, 0x3, 0x11),
            values(0, f, "reliability data", new byte[] {1, 2, 3, 4, 5}));
        byte[] blob = new byte[256];
        int n = first.wrapKey(0x1, null, rsaPublic, genericKey, blob, 0);
        wrappedGeneric = java.util.Arrays.copyOf(blob, n);
        objects.add(des3Key);
        objects.add(genericKey);
        objects.add(rsaPrivate);
        objects.add(rsaPublic);
        objects.add(dataObject);
    }
}
