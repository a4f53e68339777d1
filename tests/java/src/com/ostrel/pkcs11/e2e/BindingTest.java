package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static com.ostrel.pkcs11.testing.Raised.assertMessage;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.ostrel.pkcs11.PKCS11Constants;
import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.nat.NativePKCS11;
import org.junit.jupiter.api.Test;

/** Binding SoftHSM2: refused as it is, accepted through the adapter. */
class BindingTest {
    @Test
    void theRealModuleIsRefusedForItsVersion() {
        assertMessage("wrong Cryptoki version (2.40)", () -> new NativePKCS11(SoftToken.softhsmPath()));
    }

    @Test
    void theAdapterBindsTheRealModule() throws Exception {
        NativePKCS11 module = SoftToken.module();
        assertNotEquals(0L, module.getFunctionList());
        // Only the function list's version is the adapter's; the module's own information is SoftHSM's.
        PKCS11Info info = module.getInfo();
        assertEquals(0x0228, info.getCryptokiVersion());
        assertEquals("SoftHSM", info.getManufacturerID());
        assertEquals("Implementation of PKCS11", info.getLibraryDescription());
        assertEquals(0, info.getFlags());
        assertEquals(0x0206, info.getLibraryVersion());
    }

    @Test
    void bindingTheSameModuleTwiceMeetsItsAlreadyInitialisedAnswer() throws Exception {
        SoftToken.module();
        assertCode(CKR_CRYPTOKI_ALREADY_INITIALIZED, () -> new NativePKCS11(SoftToken.adapterPath()));
    }

    @Test
    void everyReturnValueIsNamedInMessages() throws Exception {
        // Each CKR_ constant's name is the one messages give for its value.
        int constants = 0;
        for (java.lang.reflect.Field f : PKCS11Constants.class.getFields()) {
            if (!f.getName().startsWith("CKR_")) continue;
            constants++;
            int code = f.getInt(null);
            assertEquals(f.getName() + " (0x" + Integer.toHexString(code).toUpperCase() + ")", PKCS11Exception.describe(code));
        }
        assertNotEquals(0, constants);
        // Values of the later versions, which modules of any version may return.
        record Code(int value, String name) {}
        Code[] later = {
            new Code(0x1B, "CKR_ACTION_PROHIBITED"), new Code(0x42, "CKR_AEAD_DECRYPT_FAILED"),
            new Code(0x130, "CKR_DOMAIN_PARAMS_INVALID"), new Code(0x140, "CKR_CURVE_NOT_SUPPORTED"),
            new Code(0x1B0, "CKR_NEW_PIN_MODE"), new Code(0x1B1, "CKR_NEXT_OTP"),
            new Code(0x1B5, "CKR_EXCEEDED_MAX_ITERATIONS"), new Code(0x1B6, "CKR_FIPS_SELF_TEST_FAILED"),
            new Code(0x1B7, "CKR_LIBRARY_LOAD_FAILED"), new Code(0x1B8, "CKR_PIN_TOO_WEAK"),
            new Code(0x1B9, "CKR_PUBLIC_KEY_INVALID"), new Code(0x200, "CKR_FUNCTION_REJECTED"),
            new Code(0x201, "CKR_TOKEN_RESOURCE_EXCEEDED"), new Code(0x202, "CKR_OPERATION_CANCEL_FAILED"),
            new Code(0x203, "CKR_KEY_EXHAUSTED"), new Code(0x204, "CKR_PENDING"),
            new Code(0x205, "CKR_SESSION_ASYNC_NOT_SUPPORTED"), new Code(0x206, "CKR_SEED_RANDOM_REQUIRED"),
            new Code(0x207, "CKR_OPERATION_NOT_VALIDATED"), new Code(0x208, "CKR_TOKEN_NOT_INITIALIZED"),
            new Code(0x209, "CKR_PARAMETER_SET_NOT_SUPPORTED"),
        };
        for (Code c : later) assertEquals(c.name(), PKCS11Exception.codeName(c.value()));
        assertEquals("unknown (0x20A)", PKCS11Exception.describe(0x20A));
        assertEquals("CKR_VENDOR_DEFINED+0x130 (0x80000130)", PKCS11Exception.describe(0x80000130));
    }
}
