package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.e2e.Check.flipped;
import static com.ostrel.pkcs11.e2e.Check.head;
import static com.ostrel.pkcs11.e2e.Check.hex;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** HMAC signatures against the RFC 2202 test cases. */
class HmacTest {
    @ClassSession
    private static NativePKCS11Session session;

    private static byte[] repeated(int value, int n) {
        byte[] bytes = new byte[n];
        Arrays.fill(bytes, (byte) value);
        return bytes;
    }

    @Test
    void macsEqualTheKnownAnswersAndVerify() throws Exception {
        record KnownMac(int mechanism, byte[] key, byte[] data, String mac) {}
        KnownMac[] cases = {
            new KnownMac(CKM_SHA_1_HMAC, repeated(0x0b, 20), ascii("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"),
            new KnownMac(CKM_SHA_1_HMAC, repeated(0xaa, 20), repeated(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"),
            new KnownMac(CKM_MD5_HMAC, repeated(0x0b, 16), ascii("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"),
            new KnownMac(CKM_MD5_HMAC, repeated(0xaa, 16), repeated(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6"),
        };
        for (KnownMac c : cases) {
            int mechanism = c.mechanism();
            NativePKCS11Object key = Keys.genericSecret(session, c.key());
            byte[] data = c.data();
            String expected = c.mac();

            byte[] out = new byte[64];
            session.signInit(mechanism, null, key);
            byte[] mac = head(out, session.sign(data, 0, data.length, out, 0));
            assertEquals(expected, hex(mac), "single-part");

            session.signInit(mechanism, null, key);
            session.signUpdate(data, 0, 3);
            session.signUpdate(data, 3, data.length - 3);
            assertEquals(expected, hex(head(out, session.signFinal(out, 0))), "multi-part");

            session.verifyInit(mechanism, null, key);
            assertTrue(session.verify(data, 0, data.length, mac, 0, mac.length));
            session.verifyInit(mechanism, null, key);
            assertFalse(session.verify(data, 0, data.length, flipped(mac, 0), 0, mac.length), "tampered MAC");
            session.verifyInit(mechanism, null, key);
            session.verifyUpdate(data, 0, data.length - 1);
            assertFalse(session.verifyFinal(mac, 0, mac.length), "shortened data");
            key.destroy();
        }
    }
}
