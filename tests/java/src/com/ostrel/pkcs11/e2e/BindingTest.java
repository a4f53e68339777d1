package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static com.ostrel.pkcs11.testing.Raised.assertMessage;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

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
}
