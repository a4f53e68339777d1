package com.ostrel.pkcs11.modules;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import com.ostrel.pkcs11.nat.NativePKCS11Slot;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * OpenSC's PKCS #11 spy between the adapter and SoftHSM2: a short flow runs
 * through the bridge, and the spy's log, written by code that is not ours,
 * shows exactly what the bridge handed the module.
 */
class SpyLogTest {
    static final String SO_PIN = "spy-so-0000";        // 11 bytes
    static final String USER_PIN = "spy-user-1111";    // 13 bytes
    static final String LABEL = "abcde";
    static final String KEY_LABEL = "spy key";
    static final byte[] IV = {(byte) 0xF0, (byte) 0xE1, (byte) 0xD2, (byte) 0xC3,
                              (byte) 0xB4, (byte) 0xA5, (byte) 0x96, (byte) 0x87};
    static final byte[] PLAIN = "sixteen bytes...".getBytes(StandardCharsets.US_ASCII);

    private static int spareSlotID;
    private static int sessionID;
    private static int keyID;
    private static byte[] cipherText;
    private static SpyLog log;

    @BeforeAll
    static void runTheFlow() throws Exception {
        NativePKCS11Slot spare = null;
        for (NativePKCS11Slot slot : Modules.slots(false)) {
            if ((slot.getTokenInfo().getFlags() & TOKEN_CKF_TOKEN_INITIALIZED) == 0) spare = slot;
        }
        assertNotNull(spare, "SoftHSM2's spare slot");
        spareSlotID = spare.getSlotID();
        spare.initToken(SO_PIN, LABEL);

        NativePKCS11Slot token = Modules.slotLabelled(LABEL);
        assertNotNull(token);
        NativePKCS11Session so = token.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        so.login(true, SO_PIN);
        so.initPIN(USER_PIN);
        so.logout();
        so.close();

        NativePKCS11Session session = token.openSession(CKF_SERIAL_SESSION | CKF_RW_SESSION, null, null);
        sessionID = session.getSessionID();
        session.login(false, USER_PIN);
        NativePKCS11Object key = session.generateKey(CKM_DES3_KEY_GEN, null,
                new int[] {CKA_LABEL, CKA_ENCRYPT, CKA_TOKEN}, new Object[] {KEY_LABEL, true, false});
        keyID = key.getObjectID();
        session.encryptInit(CKM_DES3_CBC, IV.clone(), key);
        byte[] out = new byte[PLAIN.length];
        assertEquals(PLAIN.length, session.encrypt(PLAIN, 0, PLAIN.length, out, 0));
        cipherText = out;
        session.close();

        log = SpyLog.read(Path.of(Modules.property("spylog")));
    }

    private static String hex(int handle) {
        return "0x" + Integer.toHexString(handle);
    }

    @Test
    void boundWithoutTheAdapterTheModuleIsRefusedForItsVersion() {
        Modules.assertRefusedDirectly("2.11");
    }

    @Test
    void theBridgeMadeTheseCallsAndNoOthers() {
        assertEquals(List.of(
                // the adapter asks for the "PKCS 11" interface of 3.0, which the spy lacks, then of any version
                "C_GetInterface", "C_GetInterface", "C_Initialize",
                // spare slot: the slot list, its length first, then each token's information
                "C_GetSlotList", "C_GetSlotList", "C_GetTokenInfo",
                "C_InitToken",
                // the token by its label: the list of slots with tokens, and their information
                "C_GetSlotList", "C_GetSlotList", "C_GetTokenInfo", "C_GetTokenInfo",
                "C_OpenSession", "C_Login", "C_InitPIN", "C_Logout", "C_CloseSession",
                "C_OpenSession", "C_Login", "C_GenerateKey", "C_EncryptInit", "C_Encrypt", "C_CloseSession"),
                log.functions());
    }

    @Test
    void theModuleIsInitialisedForOsLockingAndNeverFinalised() {
        SpyLog.Call init = log.only("C_Initialize");
        // A CK_C_INITIALIZE_ARGS whose flags are CKF_OS_LOCKING_OK (2) alone.
        assertEquals("flags: 2", init.lines.get(init.lineStarting("flags:")).trim(), init.toString());
        assertEquals("CKF_OS_LOCKING_OK", init.lines.get(init.lineStarting("flags:") + 1).trim());
        assertEquals(List.of(), log.all("C_Finalize"));
    }

    @Test
    void theTokenLabelArrivesAsItsFiveBytesAndTwentySevenBlanks() {
        SpyLog.Call initToken = log.only("C_InitToken");
        assertEquals(hex(spareSlotID), initToken.value("slotID"));
        byte[] label = new byte[32];
        Arrays.fill(label, (byte) ' ');
        System.arraycopy(LABEL.getBytes(StandardCharsets.US_ASCII), 0, label, 0, 5);
        assertArrayEquals(label, initToken.dump("[in] pLabel[32]"), initToken.toString());
        // The SO PIN: its bytes only, no terminator.
        assertEquals("[in] pPin[11 bytes withheld]", initToken.lines.get(initToken.lineStarting("[in] pPin")));
    }

    @Test
    void theLoginsNameTheirUserTypes() {
        List<SpyLog.Call> logins = log.all("C_Login");
        assertEquals(2, logins.size());
        assertEquals("CKU_SO", logins.get(0).value("userType"));
        assertEquals("[in] pPin[11 bytes withheld]", logins.get(0).lines.get(logins.get(0).lineStarting("[in] pPin")));
        SpyLog.Call user = logins.get(1);
        assertEquals(hex(sessionID), user.value("hSession"));
        assertEquals("CKU_USER", user.value("userType"));
        assertEquals("[in] pPin[13 bytes withheld]", user.lines.get(user.lineStarting("[in] pPin")));
    }

    @Test
    void theKeyTemplateArrivesAsEncoded() {
        SpyLog.Call generate = log.only("C_GenerateKey");
        assertEquals("CKM_DES3_KEY_GEN", generate.value("pMechanism->type"));
        assertEquals("NULL [size : 0x0 (0)]", parameterLine(generate), "no parameter");
        List<SpyLog.Attribute> template = generate.template();
        assertEquals(3, template.size());
        assertEquals("CKA_LABEL", template.get(0).name);
        assertArrayEquals(KEY_LABEL.getBytes(StandardCharsets.US_ASCII), template.get(0).bytes,
                "the label's bytes, 7 of them, no terminator");
        assertEquals("CKA_ENCRYPT", template.get(1).name);
        assertEquals("True", template.get(1).shown);
        assertNull(template.get(1).bytes);
        assertEquals("CKA_TOKEN", template.get(2).name);
        assertEquals("False", template.get(2).shown);
        assertEquals(hex(keyID), generate.value("hKey"));
    }

    @Test
    void theEncryptionMechanismAndItsIvArriveAsSent() {
        SpyLog.Call init = log.only("C_EncryptInit");
        assertEquals(hex(sessionID), init.value("hSession"));
        assertEquals("CKM_DES3_CBC", init.value("pMechanism->type"));
        assertArrayEquals(IV, init.dump("[in] pMechanism->pParameter[ulParameterLen]"), init.toString());
        assertEquals(hex(keyID), init.value("hKey"));

        SpyLog.Call encrypt = log.only("C_Encrypt");
        assertArrayEquals(PLAIN, encrypt.dump("[in] pData[ulDataLen]"));
        assertArrayEquals(cipherText, encrypt.dump("[out] pEncryptedData[*pulEncryptedDataLen]"),
                "the module's output reached Java unchanged");
    }

    /** The line the spy writes for a mechanism's parameter, after its name. */
    private static String parameterLine(SpyLog.Call call) {
        String line = call.lines.get(call.lineStarting("[in] pMechanism->pParameter[ulParameterLen]")).trim();
        return line.substring("[in] pMechanism->pParameter[ulParameterLen] ".length());
    }
}
