package com.ostrel.pkcs11.reliability;

import com.ostrel.pkcs11.PKCS11MechPar_PBE;
import com.ostrel.pkcs11.PKCS11MechPar_RC2_CBC;
import com.ostrel.pkcs11.PKCS11MechPar_RC5_CBC;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.math.BigInteger;
import java.util.Date;

/** Subclasses of the value, parameter and host classes whose methods throw or lie. */
public final class Liars {
    private Liars() {}

    /**
     * A number whose bitLength() answers from a script (one answer per call,
     * the last one repeated), so that the size the bridge measures and the
     * bytes it then gets disagree; either method may throw instead.
     */
    public static final class LyingBigInteger extends BigInteger {
        private static final long serialVersionUID = 1L;
        private final int[] bitLengths;
        private final byte[] bytes;
        private final boolean bitLengthThrows;
        private final boolean toByteArrayThrows;
        private int asked;

        public LyingBigInteger(int[] bitLengths, byte[] bytes, boolean bitLengthThrows, boolean toByteArrayThrows) {
            super("1");
            this.bitLengths = bitLengths;
            this.bytes = bytes;
            this.bitLengthThrows = bitLengthThrows;
            this.toByteArrayThrows = toByteArrayThrows;
        }

        @Override
        public int bitLength() {
            if (bitLengthThrows) throw new FixtureFailure("bitLength()");
            return bitLengths[Math.min(asked++, bitLengths.length - 1)];
        }

        @Override
        public byte[] toByteArray() {
            if (toByteArrayThrows) throw new FixtureFailure("toByteArray()");
            return bytes == null ? null : bytes.clone();
        }

        @Override
        public String toString() {
            return "LyingBigInteger[" + (bytes == null ? "null" : bytes.length + " bytes") + "]";
        }
    }

    /** A date whose getTime() throws or answers any long at all. */
    public static final class LyingDate extends Date {
        private static final long serialVersionUID = 1L;
        private final long time;
        private final boolean getTimeThrows;

        public LyingDate(long time, boolean getTimeThrows) {
            super(0);
            this.time = time;
            this.getTimeThrows = getTimeThrows;
        }

        @Override
        public long getTime() {
            if (getTimeThrows) throw new FixtureFailure("getTime()");
            return time;
        }

        @Override
        public String toString() {
            return getTimeThrows ? "LyingDate[throws]" : "LyingDate[" + time + "]";
        }
    }

    /** A module object around any function list address; 0 means no module. */
    public static final class RawModule extends NativePKCS11 {
        public RawModule(long functionList) {
            super(functionList);
        }
    }

    /** A slot subclass, as a host may have. */
    public static final class SubSlot extends NativePKCS11Slot {
        public SubSlot(NativePKCS11 pkcs11, int slotID) {
            super(pkcs11, slotID);
        }
    }

    /** A session subclass that declares a sessionID of its own, hiding the host's. */
    public static final class ShadowSession extends NativePKCS11Session {
        public final int sessionID;

        public ShadowSession(NativePKCS11Slot slot, int hostID, int ownID) {
            super(slot, hostID);
            this.sessionID = ownID;
        }
    }

    /** An object subclass that declares an objectID of its own, and a session field of another type. */
    public static final class ShadowObject extends NativePKCS11Object {
        public final int objectID;
        public final String session = "not a session";

        public ShadowObject(NativePKCS11Session session, int hostID, int ownID) {
            super(session, hostID);
            this.objectID = ownID;
        }
    }

    /** An RC2-CBC parameter whose subclass hides iv behind a field of another type. */
    public static final class ShadowRC2Cbc extends PKCS11MechPar_RC2_CBC {
        public final Object iv = "not an iv";

        public ShadowRC2Cbc(int bits, byte[] parameterIv) {
            super(bits, parameterIv);
        }
    }

    /** An RC5-CBC parameter whose subclass hides iv behind a byte[] of its own. */
    public static final class ShadowRC5Cbc extends PKCS11MechPar_RC5_CBC {
        public final byte[] iv;

        public ShadowRC5Cbc(int wordSize, int rounds, byte[] parameterIv, byte[] ownIv) {
            super(wordSize, rounds, parameterIv);
            this.iv = ownIv;
        }
    }

    /** A PBE parameter whose subclass hides the iteration count behind a long. */
    public static final class ShadowPBE extends PKCS11MechPar_PBE {
        public final long iterations = Long.MAX_VALUE;

        public ShadowPBE(byte[] iv, byte[] password, byte[] salt, int hostIterations) {
            super(iv, password, salt, hostIterations);
        }
    }
}
