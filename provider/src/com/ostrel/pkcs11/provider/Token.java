package com.ostrel.pkcs11.provider;

import static com.ostrel.pkcs11.PKCS11Constants.*;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Object;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.security.ProviderException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * One token as the provider uses it: its slot, what it can do, the user's login, its sessions
 * and its objects.
 *
 * <p><b>Sessions.</b> Operations run in sessions borrowed from a pool ({@link #borrow()},
 * {@link #release}, or {@link #call} for a whole call), sized by the token's session limit (or by
 * {@link ProviderConfig#maxSessions()}). A session comes back to the pool only after a call that
 * succeeded; after any failure it is closed, since a module may leave an operation active after a
 * failed call (and then refuse the next one with {@code CKR_OPERATION_ACTIVE}); a new session is
 * opened when one is needed. Sessions are taken without a lock held across module calls, so
 * threads working on the same token only wait for each other when the pool is empty. A session
 * held by an unfinished multi-part operation comes back when the operation ends, fails or is
 * started again, and after {@link ProviderConfig#idleOperationTimeout()} without a call; when
 * every session is held so, a borrower is refused at once. Nothing waits for the collector.
 *
 * <p><b>Objects.</b> Keeper sessions, besides the pool, stay open for the token's life: the
 * session objects the provider makes for itself (keys imported from software, generated,
 * unwrapped) are created in them, so that closing a pool session never destroys a key that is
 * still in use, and the user's login (which lasts while any session is open) holds. The first is
 * opened at start; more are opened as concurrent key generations and imports need them, up to
 * {@link KeeperSessions#boundFor}, so that such calls on different threads do not wait for each
 * other. Keys made this way are destroyed when the last Java key that uses them is unreachable.
 *
 * <p><b>A KeyStore on this class</b> finds token objects with {@link #findObjects}, logs in with
 * {@link #login(char[])}, and turns handles into JCA keys with {@link TokenKeys#privateKey},
 * {@link TokenKeys#secretKey} and {@link TokenKeys#publicKey}; such keys are token objects and
 * are never destroyed by the provider. {@link #object(int)} gives the host-layer object of a
 * handle for attribute reads and writes, and {@link #call} runs anything else in a pooled session.
 */
public final class Token {
    private static final int RW = CKF_SERIAL_SESSION | CKF_RW_SESSION;
    private static final int DEFAULT_MAX_SESSIONS = 64;

    private final ProviderConfig config;
    private final String library;
    private final String initString;
    private final NativePKCS11 module;
    private final NativePKCS11Slot slot;
    private final PKCS11TokenInfo info;
    private final Map<Integer, PKCS11MechanismInfo> mechanisms;
    private final KeeperSessions keepers;
    final SessionPool pool;
    /** What this token was found to do, each asked once. */
    final TokenProbes probes = new TokenProbes(this);
    /** The provider whose engines take this token's keys; set once ({@link TokenProviders#providerOf}). */
    volatile OstrelPKCS11Provider provider;
    final ImportCache imports = new ImportCache();

    /**
     * Binds the configured module (shared with every other binding of it), finds the slot and opens
     * the first keeper session.
     *
     * @param config the configuration
     * @throws ProviderException when the module cannot be bound, the slot is not found, or the
     *         token does not answer; the host layer's exception is the cause
     */
    public Token(ProviderConfig config) {
        this.config = config;
        try {
            if (config.uri() == null) {
                this.library = config.library();
                this.initString = config.initString();
                this.module = bind(library, initString);
                this.slot = chooseSlot(module, config);
            } else {
                TokenByURI named = TokenByURI.resolve(config.uri(), config.library(), config.initString());
                this.library = named.library();
                this.initString = named.initString();
                this.module = bind(library, initString);
                this.slot = named.chooseSlot(module);
            }
            this.info = slot.getTokenInfo();
            try {
                this.mechanisms = readMechanisms(slot, config);
                this.keepers = new KeeperSessions(slot, KeeperSessions.boundFor(info.getMaxSessionCount()));
            } catch (PKCS11Exception e) {
                // NSS's key store may say "not initialised" until a PIN is set, yet works; only a
                // token that then refuses its sessions is explained.
                if ((info.getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) != 0) throw e;
                PKCS11Exception explained = notInitialised(slot, config, e);
                throw explained;
            }
        } catch (PKCS11Exception e) {
            throw new ProviderException("cannot use the token of " + config + ": " + e.getMessage(), e);
        }
        int limit = info.getMaxSessionCount();
        int max = config.maxSessions() > 0 ? config.maxSessions() : DEFAULT_MAX_SESSIONS;
        // 0 is "no limit" and -1 "not known"; otherwise the keepers take their share of the limit.
        if (limit > 0 && limit - keepers.bound() < max) max = Math.max(1, limit - keepers.bound());
        this.pool = new SessionPool(slot, RW, toString(), max, config.idleOperationTimeout());
    }

    /**
     * The module's binding. The host layer binds each module file once per process and shares it
     * (by whatever path names the file), and takes a module that another part of the process
     * initialised (the JDK's PKCS #11 provider, NSS) as it is; the binding is never closed here.
     */
    private static NativePKCS11 bind(String library, String initString) throws PKCS11Exception {
        return NativePKCS11.bind(library, initString);
    }

    private static NativePKCS11Slot chooseSlot(NativePKCS11 module, ProviderConfig config) throws PKCS11Exception {
        PKCS11Slot[] present = module.getSlotList(true);
        if (config.slotId() != null) {
            for (PKCS11Slot s : module.getSlotList(false)) {
                if (s.getSlotID() == config.slotId()) return (NativePKCS11Slot) s;
            }
            throw new PKCS11Exception("no slot with ID 0x" + Integer.toHexString(config.slotId()));
        }
        if (config.tokenLabel() != null) {
            for (PKCS11Slot s : present) {
                NativePKCS11Slot slot = (NativePKCS11Slot) s;
                if (config.tokenLabel().equals(slot.getTokenInfo().getLabel().trim())) return slot;
            }
            throw new PKCS11Exception("no token labelled \"" + config.tokenLabel() + "\"");
        }
        int index = config.slotListIndex() == null ? 0 : config.slotListIndex();
        if (index < 0 || index >= present.length) {
            throw new PKCS11Exception("slotListIndex " + index + " is outside the " + present.length + " slots with a token");
        }
        return (NativePKCS11Slot) present[index];
    }

    /**
     * A slot whose token is not initialised (as SoftHSM2's last, empty slot always is) and which
     * refused a session: the module's CKR_TOKEN_NOT_RECOGNIZED says neither why nor what to do.
     */
    private static PKCS11Exception notInitialised(NativePKCS11Slot slot, ProviderConfig config, PKCS11Exception cause) {
        String how = config.slotId() != null ? ""
                : config.tokenLabel() != null ? " (tokenLabel \"" + config.tokenLabel() + "\")"
                : " (slotListIndex " + (config.slotListIndex() == null ? 0 : config.slotListIndex()) + ")";
        return new PKCS11Exception("the token in slot 0x" + Integer.toHexString(slot.getSlotID()) + how + " is not initialised: initialise it first (SoftHSM2:"
                + " softhsm2-util --init-token --free --label LABEL), or choose an initialised one (tokenLabel, slot"
                + " or slotListIndex); the token answered " + cause.getMessage());
    }

    private static Map<Integer, PKCS11MechanismInfo> readMechanisms(NativePKCS11Slot slot, ProviderConfig config)
            throws PKCS11Exception {
        Map<Integer, PKCS11MechanismInfo> out = new LinkedHashMap<>();
        for (int m : slot.getMechanismList()) {
            if (!config.allows(m)) continue;
            try {
                out.put(m, slot.getMechanismInfo(m));
            } catch (PKCS11Exception e) {
                // Listed but not described: left out, as the token could not say what it does.
            }
        }
        return Collections.unmodifiableMap(out);
    }

    /**
     * The configuration the token was found with.
     *
     * @return the configuration
     */
    public ProviderConfig config() { return config; }

    /**
     * The module's path, as configured or as the configuration's URI found it.
     *
     * @return the path
     */
    public String library() { return library; }

    /**
     * The initialisation string the module was bound with, or null.
     *
     * @return the string
     */
    public String initString() { return initString; }

    /**
     * The slot the token is in.
     *
     * @return the slot
     */
    public NativePKCS11Slot slot() { return slot; }

    /**
     * The token's information, as read when the provider started.
     *
     * @return the information
     */
    public PKCS11TokenInfo info() { return info; }

    /**
     * The mechanisms the token lists and the configuration allows.
     *
     * @return mechanism type to its information
     */
    public Map<Integer, PKCS11MechanismInfo> mechanisms() { return mechanisms; }

    /**
     * Whether the token lists a mechanism, allowed by the configuration, with any of some flags.
     *
     * @param mechanism the mechanism type
     * @param anyFlags CK_MECHANISM_INFO flags of which one must be set; 0 for none
     * @return true when listed (with one of the flags)
     */
    public boolean supports(int mechanism, int anyFlags) {
        PKCS11MechanismInfo mi = mechanisms.get(mechanism);
        return mi != null && (anyFlags == 0 || (mi.getFlags() & anyFlags) != 0);
    }

    /**
     * The most sessions the pool opens.
     *
     * @return the limit
     */
    public int maxSessions() { return pool.maxSessions(); }

    /**
     * The sessions the pool has open now (borrowed or idle), the keepers not counted.
     *
     * @return the count
     */
    public int openSessions() { return pool.openSessions(); }

    /**
     * How many sessions the pool has opened since the provider started (the keeper not counted).
     *
     * @return the count
     */
    public int sessionsOpened() { return pool.openedSessions(); }

    /**
     * The sessions borrowed and not yet released.
     *
     * @return the count
     */
    public int borrowedSessions() { return pool.borrowedSessions(); }

    /**
     * How many sessions were closed after a failed call rather than reused.
     *
     * @return the count since the provider started
     */
    public int sessionsClosedAfterFailure() { return pool.closedAfterFailure(); }

    /**
     * How many sessions were taken back from operations left unfinished for longer than
     * {@link ProviderConfig#idleOperationTimeout()}, and closed.
     *
     * @return the count since the provider started
     */
    public int sessionsReclaimed() { return pool.reclaimed(); }

    // ---------------------------------------------------------------------------------------
    // Login

    /**
     * Logs the user in. Login holds for every session of the token. The caller's array is left as
     * it is. The one copy of the PIN made is the {@code String} that the host layer's
     * {@code login(boolean, String)} takes, fixed by the bridge's natives: it is made for this
     * call alone and unreferenced once the call returns, and the bridge wipes its own native
     * copy. A user already logged in is not an error.
     *
     * @param pin the user's PIN
     * @throws PKCS11Exception with the token's code, such as {@code CKR_PIN_INCORRECT}
     */
    public void login(char[] pin) throws PKCS11Exception {
        if (pin == null) throw new PKCS11Exception("no PIN given");
        try {
            keepers.run(s -> {
                login(s, pin);
                return null;
            });
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() != CKR_USER_ALREADY_LOGGED_IN) throw e;
        }
    }

    /**
     * Logs the user in through a session. The host layer's {@code login(boolean, String)} takes
     * the PIN as a {@code String}, which the bridge's natives fix: that one {@code String} is the
     * only copy of the PIN the provider makes that it cannot wipe, made here and nowhere else,
     * and unreferenced once the call returns (the bridge wipes its own native copy). Every
     * {@code char[]} copy elsewhere is wiped once used.
     */
    static void login(NativePKCS11Session session, char[] pin) throws PKCS11Exception {
        session.login(false, new String(pin));
    }

    /**
     * Logs the user out of every session of the token.
     *
     * @throws PKCS11Exception with the token's code
     */
    public void logout() throws PKCS11Exception {
        try {
            keepers.run(s -> {
                s.logout();
                return null;
            });
        } catch (PKCS11Exception e) {
            if (e.getErrorCode() != CKR_USER_NOT_LOGGED_IN) throw e;
        }
    }

    /**
     * Whether the user is logged in (a keeper session's state says so: login holds for all
     * sessions). Never waits for the pool, so that a caller holding pooled sessions may ask.
     *
     * @return true in a user session
     */
    public boolean isLoggedIn() {
        try {
            int state = keepers.run(s -> s.getInfo().getState());
            return state == CKS_RO_USER_FUNCTIONS || state == CKS_RW_USER_FUNCTIONS;
        } catch (PKCS11Exception e) {
            return false;
        }
    }

    /**
     * Whether the token wants a login before its private objects can be used.
     *
     * @return true when CKF_LOGIN_REQUIRED is set
     */
    public boolean loginRequired() {
        return (info.getFlags() & TOKEN_CKF_LOGIN_REQUIRED) != 0;
    }

    // ---------------------------------------------------------------------------------------
    // The session pool

    /**
     * Takes a session from the pool, opening one if none is idle and the limit allows; waits for
     * one that is out for a single call otherwise. Give it back with {@link #release} on every
     * path.
     *
     * @return a R/W session with no operation active
     * @throws PKCS11Exception when no session can be opened, when every session is held by an
     *         unfinished operation, or when none became free in time
     */
    public NativePKCS11Session borrow() throws PKCS11Exception {
        return pool.borrow(null);
    }

    /**
     * Gives a session back. After a call that succeeded it goes back to the pool; otherwise it is
     * closed, since the failed call may have left an operation active in it.
     *
     * @param session a session from {@link #borrow()}; null is ignored
     * @param clean true when the last call in it succeeded and no operation is active
     */
    public void release(NativePKCS11Session session, boolean clean) {
        pool.release(session, clean, null);
    }

    /**
     * One call in a pooled session.
     *
     * @param <T> the result's type
     */
    @FunctionalInterface
    public interface SessionCall<T> {
        /**
         * Runs in the session.
         *
         * @param session a session of the pool, no operation active
         * @return the result
         * @throws PKCS11Exception from the token
         */
        T run(NativePKCS11Session session) throws PKCS11Exception;
    }

    /**
     * Runs a call in a pooled session and gives the session back: to the pool when the call
     * returned, closed when it threw.
     *
     * @param <T> the result's type
     * @param call the call
     * @return its result
     * @throws PKCS11Exception from the call, or when no session is free
     */
    public <T> T call(SessionCall<T> call) throws PKCS11Exception {
        NativePKCS11Session s = borrow();
        boolean clean = false;
        try {
            T result = call.run(s);
            clean = true;
            return result;
        } finally {
            release(s, clean);
        }
    }

    // ---------------------------------------------------------------------------------------
    // Objects

    /**
     * The host-layer object for a handle, reached through the first keeper session (object
     * handles hold for every session of the application).
     *
     * @param handle the object handle
     * @return the object
     */
    public NativePKCS11Object object(int handle) {
        return new NativePKCS11Object(keepers.first(), handle);
    }

    /**
     * The handles of the objects that match a template, in a pooled session.
     *
     * @param types the template's attribute types (null with {@code values} null for all objects)
     * @param values their values
     * @return the handles, in the token's order
     * @throws PKCS11Exception with the token's code
     */
    public int[] findObjects(int[] types, Object[] values) throws PKCS11Exception {
        return call(s -> {
            List<Integer> found = new ArrayList<>();
            s.findObjectsInit(types, values);
            try {
                for (NativePKCS11Object o = s.findObject(); o != null; o = s.findObject()) found.add(o.getObjectID());
            } finally {
                s.findObjectsFinal();
            }
            int[] out = new int[found.size()];
            for (int i = 0; i < out.length; i++) out[i] = found.get(i);
            return out;
        });
    }

    /**
     * A call in a keeper session, which creates or destroys objects: each concurrent call in a
     * keeper session of its own, up to their bound.
     */
    <T> T inKeeper(SessionCall<T> call) throws PKCS11Exception {
        return keepers.run(call);
    }

    /**
     * The keeper sessions open now: opened as concurrent object calls needed them, never closed.
     *
     * @return how many there are, at least 1
     */
    public int keeperSessions() {
        return keepers.open();
    }

    NativePKCS11Object createObject(int[] types, Object[] values) throws PKCS11Exception {
        return inKeeper(s -> s.createObject(types, values));
    }

    NativePKCS11Object generateKey(int mechanism, Object parameter, int[] types, Object[] values) throws PKCS11Exception {
        return inKeeper(s -> s.generateKey(mechanism, parameter, types, values));
    }

    PKCS11Object[] generateKeyPair(int mechanism, int[] pubTypes, Object[] pubValues, int[] privTypes,
                                   Object[] privValues) throws PKCS11Exception {
        // In a keeper, so that the keys outlive any pool session.
        return inKeeper(s -> s.generateKeyPair(mechanism, null, pubTypes, pubValues, privTypes, privValues));
    }

    /**
     * Destroys an object the provider made, in any keeper session (any session of the
     * application may destroy a session object); failures are ignored (the object may be gone
     * with its session). Never waits for the pool: the collector's cleaning thread calls it.
     */
    void destroyQuietly(int handle) {
        try {
            inKeeper(s -> {
                new NativePKCS11Object(s, handle).destroy();
                return null;
            });
        } catch (PKCS11Exception | RuntimeException e) {
            // Gone already, or the token is: nothing to free.
        }
    }

    @Override
    public String toString() {
        return "Token[\"" + info.getLabel().trim() + "\" in slot 0x" + Integer.toHexString(slot.getSlotID()) + "]";
    }
}
