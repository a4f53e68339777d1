package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11MechanismInfo;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/** Slots, the token, its mechanisms and slot events, as SoftHSM2 reports them. */
class InformationTest {
    @Test
    void theSlotListHoldsTheTokenAndOneSpareSlot() throws Exception {
        NativePKCS11 module = SoftToken.module();
        NativePKCS11Slot token = SoftToken.slot();
        PKCS11Slot[] present = module.getSlotList(true);
        PKCS11Slot[] all = module.getSlotList(false);
        // The spare slot counts as a present token, so both lists are the same.
        assertEquals(ids(all), ids(present));
        assertTrue(ids(all).contains(token.getSlotID()));
        int spare = 0;
        for (PKCS11Slot s : all) {
            NativePKCS11Slot slot = assertInstanceOf(NativePKCS11Slot.class, s);
            assertEquals(module, slot.getPKCS11());
            if ((slot.getTokenInfo().getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) == 0) spare++;
        }
        assertEquals(1, spare);
    }

    private static Set<Integer> ids(PKCS11Slot[] slots) {
        return Arrays.stream(slots).map(PKCS11Slot::getSlotID).collect(Collectors.toCollection(TreeSet::new));
    }

    @Test
    void slotInformationDescribesTheSoftwareSlot() throws Exception {
        NativePKCS11Slot slot = SoftToken.slot();
        PKCS11SlotInfo info = slot.getInfo();
        assertEquals("SoftHSM slot ID 0x" + Integer.toHexString(slot.getSlotID()), info.getSlotDescription());
        assertEquals("SoftHSM project", info.getManufacturerID());
        assertEquals(CKF_TOKEN_PRESENT, info.getFlags());
        assertEquals(0x0206, info.getHardwareVersion());
        assertEquals(0x0206, info.getFirmwareVersion());
    }

    @Test
    void tokenInformationDescribesTheInitialisedToken() throws Exception {
        PKCS11TokenInfo info = SoftToken.slot().getTokenInfo();
        assertEquals(SoftToken.LABEL, info.getLabel());
        assertEquals("SoftHSM project", info.getManufacturerID());
        assertEquals("SoftHSM v2", info.getModel());
        assertTrue(info.getSerialNumber().matches("[0-9a-f]{16}"), info.getSerialNumber());
        assertEquals(TOKEN_CKF_RNG | TOKEN_CKF_LOGIN_REQUIRED | TOKEN_CKF_USER_PIN_INITIALIZED
                | TOKEN_CKF_RESTORE_KEY_NOT_NEEDED | TOKEN_CKF_TOKEN_INITIALIZED, info.getFlags());
        assertEquals(0, info.getMaxSessionCount(), "CK_EFFECTIVELY_INFINITE");
        assertEquals(0, info.getMaxRwSessionCount(), "CK_EFFECTIVELY_INFINITE");
        // CK_UNAVAILABLE_INFORMATION reads as -1.
        assertEquals(-1, info.getSessionCount());
        assertEquals(-1, info.getRwSessionCount());
        assertEquals(-1, info.getTotalPublicMemory());
        assertEquals(-1, info.getFreePublicMemory());
        assertEquals(-1, info.getTotalPrivateMemory());
        assertEquals(-1, info.getFreePrivateMemory());
        assertEquals(255, info.getMaxPinLen());
        assertEquals(4, info.getMinPinLen());
        assertEquals(0x0206, info.getHardwareVersion());
        assertEquals(0x0206, info.getFirmwareVersion());
        // SoftHSM fills in utcTime without claiming a clock: without CKF_CLOCK_ON_TOKEN there is no time.
        assertNull(info.getUtcTime());
    }

    @Test
    void theMechanismListNamesEverythingTheTestsUse() throws Exception {
        int[] list = SoftToken.slot().getMechanismList();
        assertEquals(70, list.length);
        assertEquals(list.length, Arrays.stream(list).distinct().count(), "no duplicates");
        Set<Integer> offered = Arrays.stream(list).boxed().collect(Collectors.toSet());
        int[] used = {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_RSA_X_509, CKM_MD5_RSA_PKCS, CKM_SHA1_RSA_PKCS,
            CKM_DH_PKCS_KEY_PAIR_GEN, CKM_DH_PKCS_DERIVE, CKM_DES3_KEY_GEN, CKM_DES3_ECB, CKM_DES3_CBC,
            CKM_DES3_CBC_PAD, CKM_MD5, CKM_MD5_HMAC, CKM_SHA_1, CKM_SHA_1_HMAC, CKM_GENERIC_SECRET_KEY_GEN};
        for (int mechanism : used) {
            assertTrue(offered.contains(mechanism), () -> "0x" + Integer.toHexString(mechanism));
        }
    }

    @Test
    void mechanismInformationGivesKeySizesAndFlags() throws Exception {
        NativePKCS11Slot slot = SoftToken.slot();
        record Listed(int mechanism, int minKeySize, int maxKeySize, int flags) {}
        Listed[] cases = {
            new Listed(CKM_RSA_PKCS, 512, 16384, 0x62B00),
            new Listed(CKM_SHA1_RSA_PKCS, 512, 16384, 0x2800),
            new Listed(CKM_DES3_CBC, 0, 0, 0x20300),
            new Listed(CKM_SHA_1, 0, 0, 0x400),
            new Listed(CKM_SHA_1_HMAC, 20, 512, 0x2800),
            new Listed(CKM_DH_PKCS_DERIVE, 512, 10000, 0x80000),
            new Listed(CKM_GENERIC_SECRET_KEY_GEN, 1, 0x80000000, 0x8000),
        };
        for (Listed c : cases) {
            PKCS11MechanismInfo info = slot.getMechanismInfo(c.mechanism());
            String name = "mechanism 0x" + Integer.toHexString(c.mechanism());
            assertEquals(c.minKeySize(), info.getMinKeySize(), name);
            assertEquals(c.maxKeySize(), info.getMaxKeySize(), name);
            assertEquals(c.flags(), info.getFlags(), name);
        }
        assertCode(CKR_MECHANISM_INVALID, () -> slot.getMechanismInfo(CKM_SHA_1_HMAC_GENERAL));
        assertCode(CKR_MECHANISM_INVALID, () -> slot.getMechanismInfo(CKM_RC2_ECB));
    }

    @Test
    void slotEventsAreNeverPending() throws Exception {
        NativePKCS11 module = SoftToken.module();
        assertNull(module.waitForSlotEvent(false));
        // SoftHSM does not block: it refuses the blocking form.
        assertCode(CKR_FUNCTION_NOT_SUPPORTED, () -> module.waitForSlotEvent(true));
    }
}
