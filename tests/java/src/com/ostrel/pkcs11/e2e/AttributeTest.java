package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static com.ostrel.pkcs11.testing.Raised.assertMessage;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.math.BigInteger;
import java.security.KeyPairGenerator;
import java.security.interfaces.RSAPublicKey;
import java.time.Instant;
import java.time.LocalDate;
import java.time.ZoneOffset;
import java.util.Date;
import java.util.TimeZone;
import org.junit.jupiter.api.Test;

/**
 * Every typed attribute reader and writer, dates included. Dates are written
 * as the calendar day in UTC and read back as midnight, local standard time,
 * of the stored day. SoftHSM keeps dates only on objects that are not private.
 */
class AttributeTest {
    private static final byte[] VALUE = ascii("sixteen byte key");
    private static final String LABEL = "label with blanks   ";

    @ClassSession
    private static NativePKCS11Session session;

    /** A public, non-sensitive, extractable generic secret key whose attributes can all be read. */
    private static NativePKCS11Object publicSecret(Template extra) throws Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_SECRET_KEY)
                .with(CKA_KEY_TYPE, CKK_GENERIC_SECRET)
                .with(CKA_TOKEN, false)
                .with(CKA_PRIVATE, false)
                .with(CKA_SENSITIVE, false)
                .with(CKA_EXTRACTABLE, true)
                .with(CKA_SIGN, true)
                .with(CKA_LABEL, LABEL)
                .with(CKA_VALUE, VALUE);
        int[] types = extra.types();
        Object[] values = extra.values();
        for (int i = 0; i < types.length; i++) t.set(types[i], values[i]);
        return session.createObject(t.types(), t.values());
    }

    private static Date utc(String instant) {
        return Date.from(Instant.parse(instant));
    }

    /** What the date reader gives for a stored day: midnight of it in local standard time. */
    private static Date storedDay(int year, int month, int day) {
        long utcMidnight = LocalDate.of(year, month, day).atStartOfDay(ZoneOffset.UTC).toInstant().toEpochMilli();
        return new Date(utcMidnight - TimeZone.getDefault().getRawOffset());
    }

    @Test
    void typedReadersGiveEachKindItsJavaType() throws Exception {
        NativePKCS11Object key = publicSecret(Template.of().with(CKA_START_DATE, utc("1999-06-11T14:00:00Z")));
        assertFalse(key.getBoolAttributeValue(CKA_TOKEN));
        assertTrue(key.getBoolAttributeValue(CKA_SIGN));
        assertEquals(CKO_SECRET_KEY, key.getIntAttributeValue(CKA_CLASS));
        assertEquals(CKK_GENERIC_SECRET, key.getIntAttributeValue(CKA_KEY_TYPE));
        assertEquals(LABEL, key.getStringAttributeValue(CKA_LABEL), "trailing blanks stay");
        assertArrayEquals(VALUE, key.getByteArrayAttributeValue(CKA_VALUE));
        assertArrayEquals(ascii(LABEL), key.getByteArrayAttributeValue(CKA_LABEL), "any attribute reads as bytes");
        assertArrayEquals(ascii("19990611"), key.getByteArrayAttributeValue(CKA_START_DATE));
        assertEquals(storedDay(1999, 6, 11), key.getDateAttributeValue(CKA_START_DATE));
        // A date never set is empty: no date, and no exception.
        assertNull(key.getDateAttributeValue(CKA_END_DATE));
        assertArrayEquals(new byte[0], key.getByteArrayAttributeValue(CKA_END_DATE));

        assertEquals(Boolean.FALSE, key.getAttributeValue(CKA_TOKEN));
        assertEquals(Integer.valueOf(CKO_SECRET_KEY), key.getAttributeValue(CKA_CLASS));
        assertEquals(LABEL, key.getAttributeValue(CKA_LABEL));
        assertArrayEquals(VALUE, (byte[]) key.getAttributeValue(CKA_VALUE));
        assertEquals(storedDay(1999, 6, 11), key.getAttributeValue(CKA_START_DATE));
    }

    @Test
    void bigIntegersTravelAsUnsignedMagnitudes() throws Exception {
        KeyPairGenerator generator = KeyPairGenerator.getInstance("RSA");
        generator.initialize(1024);
        RSAPublicKey platformKey = (RSAPublicKey) generator.generateKeyPair().getPublic();
        BigInteger modulus = platformKey.getModulus();  // its top bit is set: toByteArray has a sign byte
        Template t = Template.of()
                .with(CKA_CLASS, CKO_PUBLIC_KEY)
                .with(CKA_KEY_TYPE, CKK_RSA)
                .with(CKA_TOKEN, false)
                .with(CKA_VERIFY, true)
                .with(CKA_MODULUS, modulus)
                .with(CKA_PUBLIC_EXPONENT, platformKey.getPublicExponent());
        NativePKCS11Object key = session.createObject(t.types(), t.values());
        assertEquals(modulus, key.getBigIntegerAttributeValue(CKA_MODULUS));
        assertEquals(128, key.getByteArrayAttributeValue(CKA_MODULUS).length, "no sign byte on the token");
        assertEquals(platformKey.getPublicExponent(), key.getAttributeValue(CKA_PUBLIC_EXPONENT));
        assertEquals(1024, key.getIntAttributeValue(CKA_MODULUS_BITS));
    }

    @Test
    void readersRefuseAttributesOfAnotherKindAndPassTheModulesRefusals() throws Exception {
        NativePKCS11Object key = publicSecret(Template.of());
        // The bridge's kind test.
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.getBoolAttributeValue(CKA_LABEL));
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.getIntAttributeValue(CKA_VALUE));
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.getDateAttributeValue(CKA_LABEL));
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.getAttributeValue(0x182));
        // The module's: an attribute the object does not have, and a sensitive one.
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.getBigIntegerAttributeValue(CKA_MODULUS));
        NativePKCS11Object sensitive = Keys.des3Key(session, true, false);
        assertCode(CKR_ATTRIBUTE_SENSITIVE, () -> sensitive.getByteArrayAttributeValue(CKA_VALUE));
        assertCode(CKR_ATTRIBUTE_SENSITIVE, () -> sensitive.getAttributeValue(CKA_VALUE));
        assertTrue(sensitive.getBoolAttributeValue(CKA_ALWAYS_SENSITIVE));
    }

    @Test
    void writersChangeWhatTheModuleLetsChange() throws Exception {
        NativePKCS11Object key = publicSecret(Template.of());
        key.setAttributeValue(CKA_LABEL, "renamed");
        assertEquals("renamed", key.getStringAttributeValue(CKA_LABEL));
        // The calendar day in UTC, whatever the time of day.
        key.setAttributeValue(CKA_START_DATE, utc("2024-01-15T23:30:00Z"));
        assertArrayEquals(ascii("20240115"), key.getByteArrayAttributeValue(CKA_START_DATE));
        assertEquals(storedDay(2024, 1, 15), key.getDateAttributeValue(CKA_START_DATE));

        key.setAttributeValues(new int[] {CKA_LABEL, -1, CKA_END_DATE, CKA_ID},
                new Object[] {"several", "skipped", utc("2030-12-31T00:00:00Z"), new byte[] {1, 2, 3}});
        assertEquals("several", key.getStringAttributeValue(CKA_LABEL));
        assertEquals(storedDay(2030, 12, 31), key.getDateAttributeValue(CKA_END_DATE));
        assertArrayEquals(new byte[] {1, 2, 3}, key.getByteArrayAttributeValue(CKA_ID));

        key.setBoolAttributeValue(CKA_SIGN, false);
        assertFalse(key.getBoolAttributeValue(CKA_SIGN));
        assertCode(CKR_KEY_FUNCTION_NOT_PERMITTED, () -> session.signInit(CKM_SHA_1_HMAC, null, key));
        key.setBoolAttributeValue(CKA_SENSITIVE, true);
        assertCode(CKR_ATTRIBUTE_SENSITIVE, () -> key.getByteArrayAttributeValue(CKA_VALUE));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> key.setBoolAttributeValue(CKA_SENSITIVE, false));

        // SoftHSM lets no int attribute of a key change.
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> key.setIntAttributeValue(CKA_CLASS, CKO_DATA));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> key.setIntAttributeValue(CKA_VALUE_LEN, 16));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> key.setAttributeValue(CKA_KEY_TYPE, CKK_DES3));
        assertEquals(16, key.getIntAttributeValue(CKA_VALUE_LEN));
    }

    @Test
    void writersRefuseValuesOfTheWrongKindBeforeTheModuleSeesThem() throws Exception {
        NativePKCS11Object key = publicSecret(Template.of());
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.setBoolAttributeValue(CKA_LABEL, true));
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.setIntAttributeValue(CKA_TOKEN, 1));
        assertCode(CKR_ATTRIBUTE_VALUE_INVALID, () -> key.setAttributeValue(CKA_LABEL, 42));
        assertCode(CKR_ATTRIBUTE_TYPE_INVALID, () -> key.setAttributeValue(0x182, new byte[] {6, 0}));
        assertMessage("obj is null!", () -> key.setAttributeValue(CKA_LABEL, null));
        assertEquals(LABEL, key.getStringAttributeValue(CKA_LABEL));
    }

    @Test
    void theModuleProtectsUnmodifiableObjectsAndCannotReadDatesItWroteOnPrivateOnes() throws Exception {
        NativePKCS11Object fixed = publicSecret(Template.of().with(CKA_MODIFIABLE, false));
        assertCode(CKR_ACTION_PROHIBITED, () -> fixed.setAttributeValue(CKA_LABEL, "changed"));
        assertEquals(LABEL, fixed.getStringAttributeValue(CKA_LABEL));
        // SoftHSM takes a date for a private object but then fails to read it back.
        NativePKCS11Object hidden = publicSecret(Template.of().with(CKA_PRIVATE, true));
        hidden.setAttributeValue(CKA_START_DATE, utc("2024-01-15T12:00:00Z"));
        assertCode(CKR_GENERAL_ERROR, () -> hidden.getDateAttributeValue(CKA_START_DATE));
        assertCode(CKR_GENERAL_ERROR, () -> hidden.getByteArrayAttributeValue(CKA_START_DATE));
        assertNull(hidden.getDateAttributeValue(CKA_END_DATE), "a date never set is empty there too");
    }
}
