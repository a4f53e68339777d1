package com.ostrel.pkcs11;

/**
 * CK_PRF_DATA_PARAM: one piece of the PRF input of an SP 800-108 key derivation
 * ({@link PKCS11MechPar_SP800_108_KDF}, {@link PKCS11MechPar_SP800_108_FEEDBACK_KDF}): the
 * iteration counter, an optional counter, the length of the derived keying material, or fixed
 * bytes (the label and context, for example). Made by the factory methods.
 */
public final class PKCS11MechPar_PRF_DATA_PARAM {
    /** Data type of the iteration variable (CK_SP800_108_ITERATION_VARIABLE). */
    public static final int ITERATION_VARIABLE = 0x1;
    /** Data type of an optional counter (CK_SP800_108_OPTIONAL_COUNTER). */
    public static final int OPTIONAL_COUNTER = 0x2;
    /** Data type of the derived keying material's length (CK_SP800_108_DKM_LENGTH). */
    public static final int DKM_LENGTH = 0x3;
    /** Data type of fixed bytes (CK_SP800_108_BYTE_ARRAY). */
    public static final int BYTE_ARRAY = 0x4;
    /** DKM length method: the sum of the lengths of the keys derived (CK_SP800_108_DKM_LENGTH_SUM_OF_KEYS). */
    public static final int DKM_LENGTH_SUM_OF_KEYS = 0x1;
    /** DKM length method: the sum of the PRF output segments (CK_SP800_108_DKM_LENGTH_SUM_OF_SEGMENTS). */
    public static final int DKM_LENGTH_SUM_OF_SEGMENTS = 0x2;

    private final int type;
    private final boolean hasFormat;
    private final boolean littleEndian;
    private final int widthInBits;
    private final int dkmLengthMethod;
    private final byte[] bytes;

    private PKCS11MechPar_PRF_DATA_PARAM(int type, boolean hasFormat, boolean littleEndian, int widthInBits,
            int dkmLengthMethod, byte[] bytes) {
        this.type = type;
        this.hasFormat = hasFormat;
        this.littleEndian = littleEndian;
        this.widthInBits = widthInBits;
        this.dkmLengthMethod = dkmLengthMethod;
        this.bytes = bytes;
    }

    /**
     * The iteration counter of counter mode, in the format given.
     *
     * @param littleEndian whether the counter is encoded little-endian (else big-endian)
     * @param widthInBits the counter's width: 8, 16, 24 or 32
     * @return the data parameter
     */
    public static PKCS11MechPar_PRF_DATA_PARAM counter(boolean littleEndian, int widthInBits) {
        return new PKCS11MechPar_PRF_DATA_PARAM(ITERATION_VARIABLE, true, littleEndian, widthInBits, 0, null);
    }

    /**
     * The iteration variable of feedback and double-pipeline mode (the chaining value), which has
     * no format.
     *
     * @return the data parameter
     */
    public static PKCS11MechPar_PRF_DATA_PARAM iterationVariable() {
        return new PKCS11MechPar_PRF_DATA_PARAM(ITERATION_VARIABLE, false, false, 0, 0, null);
    }

    /**
     * An optional counter of feedback and double-pipeline mode.
     *
     * @param littleEndian whether the counter is encoded little-endian
     * @param widthInBits the counter's width: 8, 16, 24 or 32
     * @return the data parameter
     */
    public static PKCS11MechPar_PRF_DATA_PARAM optionalCounter(boolean littleEndian, int widthInBits) {
        return new PKCS11MechPar_PRF_DATA_PARAM(OPTIONAL_COUNTER, true, littleEndian, widthInBits, 0, null);
    }

    /**
     * The length of the derived keying material.
     *
     * @param method {@link #DKM_LENGTH_SUM_OF_KEYS} or {@link #DKM_LENGTH_SUM_OF_SEGMENTS}
     * @param littleEndian whether the length is encoded little-endian
     * @param widthInBits the encoding's width: 8 to 64, a multiple of 8
     * @return the data parameter
     */
    public static PKCS11MechPar_PRF_DATA_PARAM dkmLength(int method, boolean littleEndian, int widthInBits) {
        return new PKCS11MechPar_PRF_DATA_PARAM(DKM_LENGTH, true, littleEndian, widthInBits, method, null);
    }

    /**
     * Fixed bytes of the PRF input. The array is kept, not copied.
     *
     * @param bytes the bytes; never null
     * @return the data parameter
     */
    public static PKCS11MechPar_PRF_DATA_PARAM byteArray(byte[] bytes) {
        return new PKCS11MechPar_PRF_DATA_PARAM(BYTE_ARRAY, false, false, 0, 0, bytes);
    }

    /**
     * Returns the data type.
     *
     * @return {@link #ITERATION_VARIABLE}, {@link #OPTIONAL_COUNTER}, {@link #DKM_LENGTH} or {@link #BYTE_ARRAY}
     */
    public int getType() {
        return type;
    }

    /**
     * Returns the fixed bytes.
     *
     * @return the bytes of a {@link #BYTE_ARRAY} parameter, or null
     */
    public byte[] getBytes() {
        return bytes;
    }

    @Override
    public String toString() {
        switch (type) {
            case BYTE_ARRAY:
                return "PRF_DATA_PARAM(bytes=" + (bytes == null ? "null" : bytes.length + " bytes") + ")";
            case DKM_LENGTH:
                return "PRF_DATA_PARAM(dkmLength, method=" + dkmLengthMethod + ", " + widthInBits + " bits"
                        + (littleEndian ? " little-endian" : "") + ")";
            default:
                return "PRF_DATA_PARAM(" + (type == OPTIONAL_COUNTER ? "optionalCounter" : "iterationVariable")
                        + (hasFormat ? ", " + widthInBits + " bits" + (littleEndian ? " little-endian" : "") : "")
                        + ")";
        }
    }
}
