package com.ostrel.pkcs11.modules;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import com.ostrel.pkcs11.PKCS11Exception;
import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11Slot;
import com.ostrel.pkcs11.nat.NativePKCS11;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import org.junit.jupiter.api.Test;

/**
 * A module of the matrix bound by its path alone, in a JVM started without
 * PKCS11_ADAPTER_MODULE: the binding chooses by itself whether the module
 * goes through the adapter, the module is used, closed and bound again.
 */
class BindByPathTest {
    private static String init() {
        String init = System.getProperty("com.ostrel.modules.init");
        return init == null || init.isEmpty() ? null : init;
    }

    @Test
    void theModuleIsBoundByItsPathUsedClosedAndBoundAgain() throws PKCS11Exception {
        assertNull(System.getenv("PKCS11_ADAPTER_MODULE"), "the JVM runs without PKCS11_ADAPTER_MODULE");
        String path = Modules.property("module");
        PKCS11Info first;
        try (NativePKCS11 module = NativePKCS11.bind(path, init())) {
            first = module.getInfo();
            PKCS11Slot[] slots = module.getSlotList(false);
            for (PKCS11Slot slot : slots) assertNotNull(((NativePKCS11Slot) slot).getInfo());
            System.out.println(path + ": " + first + ", " + slots.length + " slot(s)");
        }
        NativePKCS11 again = NativePKCS11.bind(path, init());
        try {
            assertEquals(first.toString(), again.getInfo().toString());
        } finally {
            again.close();
        }
        assertEquals(0, again.getFunctionList());
        PKCS11Exception closed = assertThrows(PKCS11Exception.class, again::getInfo);
        assertEquals("no module bound (the binding was closed): bind the module again", closed.getMessage());
    }
}
