package com.ostrel.pkcs11.provider.tests;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.provider.AttributeRule;
import com.ostrel.pkcs11.provider.ProviderConfig;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.InvalidParameterException;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

/**
 * The configuration's grammar, read without a token: each text the JDK's provider takes is read
 * with its meaning, and each mistake is refused with its line and a reason a person can act on.
 */
class ConfigGrammarTest {
    private static final String DIR_PROPERTY = "ostrel.config.test.dir";

    /** A text that is taken, and what it must set. */
    record Taken(String what, String text, Consumer<ProviderConfig> check) {}

    /** A text that is refused, and the message (after "configuration text") it must give. */
    record Refused(String what, String text, String message) {}

    private static final String LIB = "library = /m.so\n";

    private static Map<Integer, Object> values(Object... pairs) {
        Map<Integer, Object> m = new LinkedHashMap<>();
        for (int i = 0; i < pairs.length; i += 2) m.put((Integer) pairs[i], pairs[i + 1]);
        return m;
    }

    static final List<Taken> TAKEN = List.of(
            new Taken("a library alone, no name", "library = /m.so", c -> {
                assertEquals("/m.so", c.library());
                assertNull(c.name());
                assertEquals(ProviderConfig.StartupErrors.HALT, c.handleStartupErrors());
            }),
            new Taken("library and description run to the end of the line, comment cut",
                    "library = /opt/my lib/x.so   \ndescription = My  token # the one on the desk\n", c -> {
                        assertEquals("/opt/my lib/x.so", c.library());
                        assertEquals("My  token", c.description());
                    }),
            new Taken("quoted values keep spaces, # and escaped quotes",
                    LIB + "name = \"two words\"\ndescription = \"a # b \\\"c\\\"\" d\n", c -> {
                        assertEquals("two words", c.name());
                        assertEquals("a # b \"c\" d", c.description());
                    }),
            new Taken("${property} and ${/} are expanded in paths", "library = ${" + DIR_PROPERTY + "}${/}x.so\n",
                    c -> assertEquals("/tmp/cfg dir" + File.separator + "x.so", c.library())),
            new Taken("comments, blank lines and CRLF", "# a comment\r\n\r\n  " + LIB.trim() + "\r\nslot = 0x10\r\n",
                    c -> assertEquals(16, c.slotId())),
            new Taken("the largest slot ID, in hex", LIB + "slot = 0xFFFFFFFF\n", c -> assertEquals(-1, c.slotId())),
            new Taken("the largest slot list index, in decimal", LIB + "slotListIndex = 4294967295\n",
                    c -> assertEquals(-1, c.slotListIndex())),
            new Taken("leading zeros", LIB + "slotListIndex = 0x00000000000000001\n", c -> assertEquals(1, c.slotListIndex())),
            new Taken("lists over lines, names and numbers", LIB + "enabledMechanisms = {\n  CKM_SHA256\n  0x1087 # GCM\n}\n"
                    + "disabledMechanisms = { ckm_sha_1 }\n", c -> {
                        assertEquals(Set.of(CKM_SHA256, 0x1087), c.enabledMechanisms());
                        assertEquals(Set.of(CKM_SHA_1), c.disabledMechanisms());
                    }),
            new Taken("an empty list enables nothing", LIB + "enabledMechanisms = { }\n",
                    c -> assertEquals(Set.of(), c.enabledMechanisms())),
            new Taken("an attributes block with every value form",
                    LIB + "attributes(generate, CKO_SECRET_KEY, CKK_AES) = {\n  CKA_TOKEN = true\n  CKA_SIGN = null\n"
                            + "  CKA_ID = 0h0102ff\n  0x104 = false\n  CKA_LABEL = 0h123\n}\n", c -> {
                        AttributeRule r = c.attributeRules().get(0);
                        assertEquals(AttributeRule.GENERATE, r.operation());
                        assertEquals(CKO_SECRET_KEY, r.objectClass());
                        assertEquals(CKK_AES, r.keyType());
                        assertEquals(List.of(CKA_TOKEN, CKA_SIGN, CKA_ID, CKA_ENCRYPT, CKA_LABEL), List.copyOf(r.values().keySet()));
                        assertEquals(true, r.values().get(CKA_TOKEN));
                        assertNull(r.values().get(CKA_SIGN));
                        assertArrayEquals(new byte[] {1, 2, (byte) 0xff}, (byte[]) r.values().get(CKA_ID));
                        assertEquals(false, r.values().get(CKA_ENCRYPT));
                        assertArrayEquals(new byte[] {1, 0x23}, (byte[]) r.values().get(CKA_LABEL));
                    }),
            new Taken("blocks apply in order, the later value winning; * and hex selectors",
                    LIB + "attributes(*, *, *) = { CKA_TOKEN = true CKA_PRIVATE = true }\n"
                            + "attributes (import, 0x3, 0x0) = { CKA_TOKEN = false }\n"
                            + "attributes(generate,CKO_PRIVATE_KEY,*) = { CKA_SENSITIVE = true }\n", c -> {
                        assertEquals(3, c.attributeRules().size());
                        assertEquals(Map.of(CKA_TOKEN, false, CKA_PRIVATE, true),
                                c.attributesFor(AttributeRule.IMPORT, CKO_PRIVATE_KEY, CKK_RSA));
                        assertEquals(Map.of(CKA_TOKEN, true, CKA_PRIVATE, true, CKA_SENSITIVE, true),
                                c.attributesFor(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_RSA));
                        assertEquals(Map.of(CKA_TOKEN, true, CKA_PRIVATE, true),
                                c.attributesFor(AttributeRule.IMPORT, CKO_PRIVATE_KEY, CKK_EC));
                    }),
            new Taken("attributes = compatibility: session keys software may read, with their uses",
                    LIB + "attributes = compatibility\nattributes = compatibility\n", c -> {
                        assertEquals(values(CKA_TOKEN, false, CKA_SENSITIVE, false, CKA_EXTRACTABLE, true,
                                CKA_SIGN, true, CKA_VERIFY, true, CKA_DERIVE, true),
                                c.attributesFor(AttributeRule.GENERATE, CKO_SECRET_KEY, CKK_GENERIC_SECRET));
                        assertEquals(true, c.attributesFor(AttributeRule.IMPORT, CKO_SECRET_KEY, CKK_AES).get(CKA_ENCRYPT));
                        assertEquals(values(CKA_TOKEN, false, CKA_SENSITIVE, false, CKA_EXTRACTABLE, true,
                                CKA_DECRYPT, true, CKA_SIGN, true, CKA_SIGN_RECOVER, true, CKA_UNWRAP, true),
                                c.attributesFor(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_RSA));
                        assertEquals(values(CKA_TOKEN, false, CKA_VERIFY, true),
                                c.attributesFor(AttributeRule.IMPORT, CKO_PUBLIC_KEY, CKK_EC));
                    }),
            new Taken("null takes out what an earlier block gave, for the objects it matches",
                    LIB + "attributes(*, CKO_PRIVATE_KEY, *) = { CKA_SIGN = true CKA_TOKEN = true }\n"
                            + "attributes(*, CKO_PRIVATE_KEY, CKK_DH) = { CKA_SIGN = null }\n", c -> {
                        assertEquals(Map.of(CKA_TOKEN, true), c.attributesFor(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_DH));
                        assertEquals(Map.of(CKA_SIGN, true, CKA_TOKEN, true),
                                c.attributesFor(AttributeRule.GENERATE, CKO_PRIVATE_KEY, CKK_EC));
                        assertTrue(c.attributeRules().get(1).values().containsKey(CKA_SIGN));
                    }),
            new Taken("NSS mode: a database, its key store", "nssSecmodDirectory = sql:/var/db/nss\n", c -> {
                assertEquals(System.mapLibraryName("softokn3"), c.library());
                assertEquals("configdir='sql:/var/db/nss' certPrefix='' keyPrefix='' secmod='secmod.db' flags=", c.initString());
                assertEquals(2, c.slotId());
            }),
            new Taken("NSS mode: read-only, its crypto token, from a folder",
                    "nssLibraryDirectory = /opt/nss\nnssSecmodDirectory = /db\nnssModule = crypto\nnssDbMode = readOnly\n"
                            + "nssOptimizeSpace = true\nnssNetscapeDbWorkaround = false\n", c -> {
                        assertEquals("/opt/nss" + File.separator + System.mapLibraryName("softokn3"), c.library());
                        assertTrue(c.initString().endsWith(" flags=readOnly,optimizeSpace"), c.initString());
                        assertEquals(1, c.slotId());
                    }),
            new Taken("NSS mode without a database", "nssUseSecmod = true\nnssDbMode = noDb\n", c -> {
                assertEquals("configdir='' certPrefix='' keyPrefix='' secmod='secmod.db' flags=noCertDB,noModDB", c.initString());
                assertEquals(1, c.slotId());
            }),
            new Taken("nssArgs is the initialisation string; nssUseSecmod = false keeps library mode",
                    LIB + "nssUseSecmod = false\nnssArgs = \"configdir='sql:/x'\"\nnssUseSecmodTrust = false\n",
                    c -> assertEquals("configdir='sql:/x'", c.initString())),
            new Taken("the JDK provider's other keys with values it takes",
                    LIB + "handleStartupErrors = ignoreMissingLibrary\nshowInfo = true\ninsertionCheckInterval = 100\n"
                            + "cleaner.shortInterval = 1000\ncleaner.longInterval = 60000\nexplicitCancel = false\n"
                            + "omitInitialize = true\nallowSingleThreadedModules = false\nfunctionList = C_GetFunctionList\n"
                            + "keyStoreCompatibilityMode = false\ndestroyTokenAfterLogout = false\nuseEcX963Encoding = false\n",
                    c -> {
                        assertEquals(ProviderConfig.StartupErrors.IGNORE_MISSING_LIBRARY, c.handleStartupErrors());
                        assertTrue(c.showInfo());
                    }),
            new Taken("our own keys", LIB + "tokenLabel = \"my token\"\ninitString = \"flags=\"\nmaxSessions = 2147483647\n", c -> {
                assertEquals("my token", c.tokenLabel());
                assertEquals("flags=", c.initString());
                assertEquals(Integer.MAX_VALUE, c.maxSessions());
            }));

    static final List<Refused> REFUSED = List.of(
            new Refused("an attribute that says what a key is", LIB + "attributes(generate, CKO_SECRET_KEY, *) = { CKA_VALUE_LEN = 16 }\n",
                    "line 2: CKA_VALUE_LEN cannot be set in an attributes block: the provider sets what an object is from the key itself"),
            new Refused("a vendor attribute, which the bridge cannot encode", LIB + "attributes(*, *, *) = { 0xD5A0DB00 = 0h00 }\n",
                    "line 2: 0xd5a0db00 cannot be set in an attributes block"),
            new Refused("a key given twice", LIB + "name = a\nname = b\n", "line 3: name is given twice (first on line 2): keep one of them"),
            new Refused("a slot ID beyond 32 bits", LIB + "slot = 6381261264\n",
                    "line 2: slot = 6381261264 is out of range: a slot ID is a 32-bit unsigned number, from 0 to 4294967295 (0xFFFFFFFF)"),
            new Refused("a slot list index of 2^32", LIB + "slotListIndex = 4294967296\n",
                    "line 2: slotListIndex = 4294967296 is out of range: a slot list index is a 32-bit unsigned number"),
            new Refused("maxSessions beyond 32 bits", LIB + "maxSessions = 4294967297\n",
                    "line 2: maxSessions = 4294967297 is out of range: a session count is a 32-bit unsigned number"),
            new Refused("maxSessions beyond an int", LIB + "maxSessions = 0x80000000\n",
                    "line 2: maxSessions = 2147483648 is out of range: at most 2147483647 sessions"),
            new Refused("a huge number", LIB + "slot = 0x100000000000000000000\n", "line 2: slot = 0x100000000000000000000 is out of range"),
            new Refused("a negative slot", LIB + "slot = -1\n",
                    "line 2: slot = -1: a slot ID is a number, decimal or 0x hex, from 0 to 4294967295 (0xFFFFFFFF)"),
            new Refused("0x without digits", LIB + "slot = 0x\n", "line 2: slot = 0x: a slot ID is a number"),
            new Refused("a key misspelt", LIB + "slott = 1\n", "line 2: unknown key 'slott': did you mean 'slot'?"),
            new Refused("an unknown key", LIB + "tokenSerial = 1\n",
                    "line 2: unknown key 'tokenSerial'; the keys are name, description, library, slot,"),
            new Refused("a key in the wrong case", "Library = /m.so\n", "line 1: unknown key 'Library': keys are case-sensitive, write 'library'"),
            new Refused("an unknown attribute", LIB + "attributes(generate, *, *) = {\n  CKA_NOPE = true\n}\n",
                    "line 3: unknown attribute CKA_NOPE in attributes(...): give a name the standard defines, or the number in decimal or 0x hex"),
            new Refused("an unknown mechanism", LIB + "enabledMechanisms = { CKM_SHA256 CKM_NOPE }\n",
                    "line 2: unknown mechanism CKM_NOPE in enabledMechanisms"),
            new Refused("an unknown object class", LIB + "attributes(generate, CKO_NOPE, *) = { CKA_TOKEN = true }\n",
                    "line 2: unknown object class CKO_NOPE in attributes(...)"),
            new Refused("an unknown key type", LIB + "attributes(generate, *, CKK_NOPE) = { CKA_TOKEN = true }\n",
                    "line 2: unknown key type CKK_NOPE in attributes(...)"),
            new Refused("an unknown operation", LIB + "attributes(GENERATE, *, *) = { CKA_TOKEN = true }\n",
                    "line 2: unknown operation GENERATE in attributes(...): generate, import or *"),
            new Refused("two parts of three", LIB + "attributes(generate, CKO_SECRET_KEY) = { CKA_TOKEN = true }\n",
                    "line 2: ',' is expected in attributes(operation, class, keyType), not ')'"),
            new Refused("four parts", LIB + "attributes(generate, *, *, *) = { CKA_TOKEN = true }\n",
                    "line 2: ')' is expected after the key type of attributes(...), not ','"),
            new Refused("attributes = something else", LIB + "attributes = strict\n",
                    "line 2: attributes = strict: the only such form is 'attributes = compatibility'"),
            new Refused("an attribute value that is none", LIB + "attributes(*, *, *) = { CKA_TOKEN = maybe }\n",
                    "line 2: unknown value maybe for CKA_TOKEN: true, false, a number (decimal or 0x hex), bytes as 0h and hex digits, or null"),
            new Refused("TRUE in capitals", LIB + "attributes(*, *, *) = { CKA_TOKEN = TRUE }\n", "line 2: unknown value TRUE for CKA_TOKEN"),
            new Refused("a negative attribute value", LIB + "attributes(*, *, *) = { CKA_VALUE_LEN = -1 }\n", "line 2: unknown value -1 for CKA_VALUE_LEN"),
            new Refused("an attribute value beyond 32 bits", LIB + "attributes(*, *, *) = { CKA_VALUE_LEN = 4294967296 }\n",
                    "line 2: CKA_VALUE_LEN = 4294967296 is out of range"),
            new Refused("bytes without digits", LIB + "attributes(*, *, *) = { CKA_ID = 0h }\n",
                    "line 2: CKA_ID = 0h: bytes are written 0h and hex digits, such as 0h0102ff"),
            new Refused("bytes with letters", LIB + "attributes(*, *, *) = { CKA_ID = 0hzz }\n", "line 2: CKA_ID = 0hzz: bytes are written 0h"),
            new Refused("an attribute without its value", LIB + "attributes(*, *, *) = { CKA_TOKEN true }\n",
                    "line 2: '=' is expected after CKA_TOKEN, not 'true'"),
            new Refused("commas in a block", LIB + "attributes(*, *, *) = { CKA_TOKEN = true, CKA_PRIVATE = true }\n",
                    "line 2: an attribute (CKA_... = value) is expected, not ','"),
            new Refused("a block not closed", LIB + "attributes(*, *, *) = {\n  CKA_TOKEN = true\n",
                    "line 4: the attributes opened on line 2 are not closed: add '}'"),
            new Refused("a list not closed", LIB + "enabledMechanisms = {\n  CKM_SHA256\n",
                    "line 4: the list of enabledMechanisms opened on line 2 is not closed: add '}'"),
            new Refused("a list without braces", LIB + "enabledMechanisms = CKM_SHA256\n",
                    "line 2: enabledMechanisms is a list: write enabledMechanisms = { CKM_... CKM_... }"),
            new Refused("commas in a list", LIB + "enabledMechanisms = { CKM_SHA256, CKM_SHA384 }\n",
                    "line 2: a mechanism is expected in enabledMechanisms, not ','"),
            new Refused("a list given twice", LIB + "enabledMechanisms = { CKM_SHA256 }\nenabledMechanisms = { CKM_SHA384 }\n",
                    "line 3: enabledMechanisms is given twice (first on line 2)"),
            new Refused("a word value with a space", LIB + "name = my token\n",
                    "line 2: the value of name ends at 'my', but 'token' follows on the same line; put a value with spaces in quotes"),
            new Refused("no equals sign", LIB + "name token\n", "line 2: '=' is expected after name, not 'token'"),
            new Refused("an empty value", LIB + "description =\n", "line 2: a value is expected after 'description ='"),
            new Refused("an empty word value", LIB + "name = # none\n", "line 2: a value is expected after 'name =', not the end of the line"),
            new Refused("a quote not closed", LIB + "name = \"open\n", "line 2: a quoted value is not closed"),
            new Refused("a line that starts with no key", LIB + "= 3\n", "line 2: a key is expected at the start of the line, not '='"),
            new Refused("a property that is not set", "library = ${ostrel.no.such.property}/x.so\n",
                    "line 1: ${ostrel.no.such.property}: no system property ostrel.no.such.property is set"),
            new Refused("a boolean that is none", LIB + "showInfo = yes\n", "line 2: showInfo = yes: the value is true or false"),
            new Refused("handleStartupErrors of another kind", LIB + "handleStartupErrors = ignore\n",
                    "line 2: handleStartupErrors = ignore: the value is one of halt, ignoreAll, ignoreMissingLibrary"),
            new Refused("an insertion check under 100 ms", LIB + "insertionCheckInterval = 50\n",
                    "line 2: insertionCheckInterval must be at least 100 ms, not 50"),
            new Refused("a cleaner interval under a second", LIB + "cleaner.shortInterval = 999\n",
                    "line 2: cleaner.shortInterval must be at least 1000 ms, not 999"),
            new Refused("another entry point", LIB + "functionList = FC_GetFunctionList\n",
                    "line 2: functionList = FC_GetFunctionList is not supported here: modules are entered through C_GetFunctionList"),
            new Refused("destroying the token after logout", LIB + "destroyTokenAfterLogout = true\n",
                    "line 2: destroyTokenAfterLogout = true is not supported here"),
            new Refused("raw EC points", LIB + "useEcX963Encoding = true\n", "line 2: useEcX963Encoding = true is not supported here"),
            new Refused("NSS trust objects", LIB + "nssUseSecmodTrust = true\n", "line 2: nssUseSecmodTrust = true is not supported here"),
            new Refused("NSS's FIPS token", "nssSecmodDirectory = /db\nnssModule = fips\n", "line 2: nssModule = fips is not supported here"),
            new Refused("NSS's built-in roots", "nssSecmodDirectory = /db\nnssModule = trustanchors\n",
                    "line 2: nssModule = trustanchors is not supported here"),
            new Refused("an NSS module of another kind", "nssSecmodDirectory = /db\nnssModule = keys\n",
                    "line 2: nssModule = keys: the value is one of keystore, crypto, fips, trustanchors"),
            new Refused("a library beside NSS's keys", LIB + "nssSecmodDirectory = /db\n",
                    "line 1: library must not be given in NSS mode (set by nssSecmodDirectory)"),
            new Refused("a slot beside NSS's keys", "nssSecmodDirectory = /db\nslotListIndex = 1\n",
                    "line 2: slotListIndex must not be given in NSS mode"),
            new Refused("NSS mode without a database", "nssModule = crypto\n",
                    "configuration text: NSS mode needs nssSecmodDirectory, the folder of NSS's database (or nssDbMode = noDb for none)"),
            new Refused("NSS's keys with NSS mode turned off", LIB + "nssUseSecmod = false\nnssModule = crypto\n",
                    "line 3: nssModule works in NSS mode only, which nssUseSecmod = false (line 2) turns off"),
            new Refused("nssArgs and initString both", LIB + "nssArgs = \"a\"\ninitString = \"b\"\n",
                    "line 3: initString and nssArgs (line 2) are the same setting: keep one of them"),
            new Refused("the slot chosen twice", LIB + "slot = 1\ntokenLabel = \"x\"\n",
                    "line 3: tokenLabel and slot (line 2) both choose the slot: keep one of them"),
            new Refused("no library", "name = x\n", "configuration text: no library given: add a line library = /path/to/module.so"),
            new Refused("maxSessions in a Cryptoki word", LIB + "maxSessions = many\n", "line 2: maxSessions = many: a session count is a number"));

    @TestFactory
    Stream<DynamicTest> textsTheJdkTakesAreReadWithTheirMeaning() {
        System.setProperty(DIR_PROPERTY, "/tmp/cfg dir");
        return TAKEN.stream().map(row -> DynamicTest.dynamicTest(row.what(), () -> {
            row.check().accept(ProviderConfig.parse("--" + row.text()));
        }));
    }

    @TestFactory
    Stream<DynamicTest> mistakesAreRefusedWithTheLineAndTheReason() {
        return REFUSED.stream().map(row -> DynamicTest.dynamicTest(row.what(), () -> {
            InvalidParameterException e = assertThrows(InvalidParameterException.class,
                    () -> ProviderConfig.parse("--" + row.text()));
            String expected = row.message().startsWith("line ") ? "configuration text, " + row.message() : row.message();
            assertTrue(e.getMessage().startsWith(expected), () -> "expected: " + expected + "\n     got: " + e.getMessage());
        }));
    }

    @Test
    void aFileIsNamedInItsMessagesAndTheInlineFormTakesWrittenLineBreaks(@TempDir Path dir) throws Exception {
        Path file = dir.resolve("token.cfg");
        Files.writeString(file, "library = /m.so\nslot = 4294967296\n");
        InvalidParameterException e = assertThrows(InvalidParameterException.class, () -> ProviderConfig.parse(file.toString()));
        assertTrue(e.getMessage().startsWith(file + ", line 2: slot = 4294967296 is out of range"), e.getMessage());
        // As the JDK's provider takes it: "\n" written out in the text form is a line break.
        ProviderConfig c = ProviderConfig.parse("--library = /m.so\\nslot = 7");
        assertEquals("/m.so", c.library());
        assertEquals(7, c.slotId());
    }

    @Test
    void theBuilderTakesAttributeRulesOfTheConfigurationsKinds() {
        ProviderConfig c = ProviderConfig.builder().library("/m.so")
                .attributes(new AttributeRule(AttributeRule.GENERATE, CKO_SECRET_KEY, null, Map.of(CKA_TOKEN, true)))
                .attributes(new AttributeRule(AttributeRule.ANY, null, null, Map.of(CKA_TOKEN, false, CKA_ID, new byte[] {1})))
                .build();
        assertEquals(false, c.attributesFor(AttributeRule.GENERATE, CKO_SECRET_KEY, CKK_AES).get(CKA_TOKEN));
        assertEquals(2, c.attributeRules().size());
        ProviderConfig.Builder b = ProviderConfig.builder().library("/m.so");
        assertThrows(IllegalArgumentException.class,
                () -> b.attributes(new AttributeRule("derive", null, null, Map.of(CKA_TOKEN, true))));
        assertThrows(IllegalArgumentException.class,
                () -> b.attributes(new AttributeRule(AttributeRule.ANY, null, null, Map.of(CKA_LABEL, "text"))));
    }
}
