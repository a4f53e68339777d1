package com.ostrel.pkcs11.provider.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.ostrel.pkcs11.testing.SoftTokens;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

/**
 * Configuration files given to the JDK's PKCS #11 provider and to ours, each in a JVM of its
 * own, on the test token: files written as the JDK's PKCS #11 guide shows them, and the
 * examples of this project's README and Javadoc. Each must get the verdict (taken or refused)
 * its row says from each provider; where the two differ on purpose, the row says why.
 *
 * <p>In the texts, {@code @LIB@} is the test module, {@code @LIBDIR@} its folder,
 * {@code @LABEL@} the test token's label, {@code @SLOT@} its slot ID, {@code @SPACED@} a folder
 * with a space in its name holding a link to the module, {@code @NSSLIB@} the folder of NSS's
 * software token and {@code @NSSDB@} an empty folder for its database.
 */
class ConfigVerdictTest {
    /** One file, the verdict each provider must give, and why they differ where they do. */
    record Case(String what, String text, boolean jdkTakes, boolean oursTakes, String whyTheyDiffer) {
        static Case same(String what, String text, boolean taken) {
            return new Case(what, text, taken, taken, null);
        }

        boolean needsNss() {
            return text.contains("@NSS");
        }
    }

    static final List<Case> GUIDE = List.of(
            Case.same("the smallest file", "name = FooAccelerator\nlibrary = @LIB@\n", true),
            Case.same("a description with spaces, a slot list index",
                    "name = SmartCard\nlibrary = @LIB@\ndescription = SmartCard token for testing\nslotListIndex = 0\n", true),
            Case.same("a slot by its ID", "name = BySlot\nlibrary = @LIB@\nslot = @SLOT@\n", true),
            Case.same("a library path with a space", "name = Spaced\nlibrary = @SPACED@/module.so\n", true),
            Case.same("a library from a system property", "name = Expanded\nlibrary = ${ostrel.module.dir}/@LIBFILE@\n", true),
            Case.same("enabled mechanisms over lines", "name = Foo\nlibrary = @LIB@\nenabledMechanisms = {\n"
                    + "  CKM_RSA_PKCS\n  CKM_RSA_PKCS_KEY_PAIR_GEN\n}\n", true),
            Case.same("disabled mechanisms", "name = Foo\nlibrary = @LIB@\ndisabledMechanisms = {\n  CKM_MD5\n  CKM_SHA_1\n}\n", true),
            Case.same("the guide's attributes", "name = Attrs\nlibrary = @LIB@\n"
                    + "attributes(*,CKO_PRIVATE_KEY,*) = {\n  CKA_SIGN = true\n}\n"
                    + "attributes(*,CKO_PRIVATE_KEY,CKK_DH) = {\n  CKA_SIGN = null\n}\n"
                    + "attributes(*,CKO_PRIVATE_KEY,CKK_RSA) = {\n  CKA_DECRYPT = true\n}\n", true),
            Case.same("token keys generated", "name = TokenKeys\nlibrary = @LIB@\n"
                    + "attributes(generate, *, *) = {\n  CKA_TOKEN = true\n}\n"
                    + "attributes(generate, CKO_SECRET_KEY, *) = {\n  CKA_EXTRACTABLE = false\n  CKA_ID = 0h0102\n}\n", true),
            Case.same("compatibility", "name = Compat\nlibrary = @LIB@\nattributes = compatibility\n", true),
            Case.same("the other keys at their defaults", "name = Defaults\nlibrary = @LIB@\nhandleStartupErrors = halt\n"
                    + "showInfo = false\ninsertionCheckInterval = 2000\nkeyStoreCompatibilityMode = true\nexplicitCancel = true\n"
                    + "omitInitialize = false\nallowSingleThreadedModules = true\nfunctionList = C_GetFunctionList\n"
                    + "destroyTokenAfterLogout = false\ncleaner.shortInterval = 2000\ncleaner.longInterval = 60000\n", true),
            Case.same("showInfo", "name = Shown\nlibrary = @LIB@\nshowInfo = true\n", true),
            Case.same("a missing library, ignored: the provider is left out", "name = Gone\nlibrary = /nonexistent/lib.so\n"
                    + "handleStartupErrors = ignoreMissingLibrary\n", false),
            Case.same("NSS as a crypto provider, no database", "name = NSScrypto\nnssLibraryDirectory = @NSSLIB@\n"
                    + "nssDbMode = noDb\nattributes = compatibility\n", true),
            Case.same("NSS's key store", "name = NSSkeystore\nnssLibraryDirectory = @NSSLIB@\nnssSecmodDirectory = sql:@NSSDB@\n"
                    + "nssModule = keystore\n", true),
            Case.same("NSS's crypto token, the folder quoted", "name = NSSro\nnssSecmodDirectory = \"sql:@NSSDB@\"\n"
                    + "nssModule = crypto\n", true),
            Case.same("NSS by library and nssArgs", "name = NSSargs\nlibrary = @NSSLIB@/libsoftokn3.so\n"
                    + "nssArgs = \"configdir='sql:@NSSDB@' certPrefix='' keyPrefix='' secmod='secmod.db'\"\nslot = 2\n", true),
            // Refused by both.
            Case.same("a key given twice", "name = Twice\nlibrary = @LIB@\nslotListIndex = 0\nslotListIndex = 0\n", false),
            Case.same("a slot list index of 2^32", "name = Wide\nlibrary = @LIB@\nslotListIndex = 4294967296\n", false),
            Case.same("a slot ID beyond 32 bits", "name = Wide\nlibrary = @LIB@\nslot = 6381261264\n", false),
            Case.same("an unknown attribute", "name = Bad\nlibrary = @LIB@\nattributes(generate, *, *) = { CKA_NOPE = true }\n", false),
            Case.same("an attribute value that is none", "name = Bad\nlibrary = @LIB@\n"
                    + "attributes(generate, *, *) = { CKA_TOKEN = maybe }\n", false),
            Case.same("an unknown mechanism", "name = Bad\nlibrary = @LIB@\nenabledMechanisms = { CKM_NOPE }\n", false),
            Case.same("an unknown key", "name = Bad\nlibrary = @LIB@\nslott = 0\n", false),
            Case.same("a name with a space, unquoted", "name = two words\nlibrary = @LIB@\n", false),
            Case.same("an insertion check under 100 ms", "name = Fast\nlibrary = @LIB@\ninsertionCheckInterval = 50\n", false),
            Case.same("another entry point", "name = Fips\nlibrary = @LIB@\nfunctionList = FC_GetFunctionList\n", false),
            Case.same("a slot chosen twice", "name = Both\nlibrary = @LIB@\nslot = @SLOT@\nslotListIndex = 0\n", false),
            Case.same("a library beside NSS's keys", "name = Mixed\nlibrary = @LIB@\nnssSecmodDirectory = sql:@NSSDB@\n", false),
            Case.same("an unknown NSS database mode", "name = Bad\nnssSecmodDirectory = sql:@NSSDB@\nnssDbMode = fast\n", false),
            // Where the two differ on purpose.
            new Case("no name", "library = @LIB@\n", false, true, "a name is optional here"),
            new Case("a negative slot", "name = Neg\nlibrary = @LIB@\nslot = -1\n", true, false,
                    "the JDK's provider reads -1 as no slot given; a slot ID is a CK_ULONG here"),
            new Case("a slot ID of 2^31 or more", "name = High\nlibrary = @LIB@\nslot = 2147483648\n", false, false,
                    "the same verdict for two reasons: the JDK's provider reads an int; here the number is taken,"
                            + " and no slot has that ID"),
            new Case("an object class in hex", "name = Hex\nlibrary = @LIB@\nattributes(generate, 0x4, *) = { CKA_TOKEN = true }\n",
                    false, true, "the JDK's provider reads the class by name only"),
            new Case("an NSS database folder without sql:", "name = Plain\nnssSecmodDirectory = @NSSDB@\n", false, true,
                    "NSS opens its default kind of database (sql) here; the JDK's provider looks for the old secmod.db"),
            new Case("a true that refuses to do what it says", "name = Raw\nlibrary = @LIB@\nuseEcX963Encoding = true\n",
                    true, false, "EC points always go to the token in their standard encoding here"));

    @TempDir
    static Path dir;

    @TestFactory
    Stream<DynamicTest> guideFilesGetTheSameVerdictFromBothProviders() throws Exception {
        return GUIDE.stream().map(c -> DynamicTest.dynamicTest(c.what(), () -> check(c)));
    }

    @TestFactory
    Stream<DynamicTest> theDocumentationsExamplesAreTakenByBoth() throws Exception {
        String docs = System.getenv("OSTREL_SOURCE_DIR");
        assumeTrue(docs != null && !docs.isEmpty(), "OSTREL_SOURCE_DIR (the source tree, for the README) is not set");
        List<Case> examples = new ArrayList<>();
        String readme = Files.readString(Path.of(docs, "README.md"));
        for (String block : readmeExamples(readme)) examples.add(example("README: ", block));
        String javadoc = Files.readString(Path.of(docs, "provider/src/com/ostrel/pkcs11/provider/ProviderConfig.java"));
        for (String block : javadocExamples(javadoc)) examples.add(example("Javadoc: ", block));
        assertFalse(examples.isEmpty(), "no configuration example found in the README or the Javadoc");
        return examples.stream().map(c -> DynamicTest.dynamicTest(c.what(), () -> check(c)));
    }

    private static final Pattern OWN_KEYS = Pattern.compile("(?m)^(tokenLabel|initString|maxSessions) *=");

    /** An example: taken by both, unless it uses our own keys, which the JDK's provider does not know. */
    private static Case example(String where, String block) {
        boolean own = OWN_KEYS.matcher(block).find();
        return new Case(where + firstLine(block), forTheTestToken(block), !own, true, own ? "it uses keys of our own" : null);
    }

    /** The README's indented blocks of its provider sections that have a library or NSS key. */
    static List<String> readmeExamples(String readme) {
        List<String> out = new ArrayList<>();
        StringBuilder block = new StringBuilder();
        for (String line : (readme + "\n\n").split("\n", -1)) {
            if (line.startsWith("    ")) {
                block.append(line.substring(4)).append('\n');
                continue;
            }
            if (block.length() > 0 && Pattern.compile("(?m)^(library|nssSecmodDirectory|nssLibraryDirectory) *=").matcher(block).find()) {
                out.add(block.toString());
            }
            block.setLength(0);
        }
        return out;
    }

    /** The {@code <pre>} blocks of a class comment that have a library key. */
    static List<String> javadocExamples(String source) {
        List<String> out = new ArrayList<>();
        Matcher m = Pattern.compile("(?s)<pre>(.*?)</pre>").matcher(source);
        while (m.find()) {
            String block = m.group(1).replaceAll("(?m)^\\s*\\* ?", "").replace("&lt;", "<").replace("&gt;", ">")
                    .replace("&amp;", "&").replace("{@literal @}", "@");
            if (block.contains("library =")) out.add(block.strip() + "\n");
        }
        return out;
    }

    private static String firstLine(String block) {
        for (String l : block.split("\n")) {
            if (!l.isBlank() && !l.strip().startsWith("#")) return l.strip();
        }
        return "(empty)";
    }

    /** An example as printed, with its module, slot and token made the test token's. */
    private static String forTheTestToken(String block) {
        return block.replaceAll("(?m)^library = .*$", "library = @LIB@")
                .replaceAll("(?m)^slot = \\S+", "slot = @SLOT@")
                .replaceAll("(?m)^tokenLabel = \"[^\"]*\"", "tokenLabel = \"@LABEL@\"")
                .replaceAll("(?m)^nssSecmodDirectory = (sql:)?\\S+", "nssSecmodDirectory = sql:@NSSDB@")
                .replaceAll("(?m)^nssLibraryDirectory = \\S+", "nssLibraryDirectory = @NSSLIB@");
    }

    private void check(Case c) throws Exception {
        String nss = System.getenv("OSTREL_NSS_SOFTOKN");
        if (c.needsNss()) assumeTrue(nss != null && Files.exists(Path.of(nss)), "NSS's software token is not found (OSTREL_NSS_SOFTOKN)");
        Path module = Path.of(TestToken.library());
        Path spaced = dir.resolve("my modules");
        if (!Files.exists(spaced)) {
            Files.createDirectories(spaced);
            Files.createSymbolicLink(spaced.resolve("module.so"), module);
        }
        String text = c.text().replace("@LIBDIR@", module.getParent().toString()).replace("@LIBFILE@", module.getFileName().toString())
                .replace("@LIB@", module.toString()).replace("@LABEL@", TestToken.label())
                .replace("@SLOT@", Integer.toUnsignedString(TestToken.token().slot().getSlotID()))
                .replace("@SPACED@", spaced.toString());
        if (c.needsNss()) {
            Path db = Files.createTempDirectory(dir, "nss");
            text = text.replace("@NSSLIB@", Path.of(nss).getParent().toString()).replace("@NSSDB@", db.toString());
        }
        Path file = Files.createTempFile(dir, "verdict", ".cfg");
        Files.writeString(file, text);
        String jdk = verdict("jdk", file);
        String ours = verdict("ours", file);
        String report = "\n" + text + "JDK:  " + jdk + "\nours: " + ours + (c.whyTheyDiffer() == null ? "" : "\n(" + c.whyTheyDiffer() + ")");
        assertEquals(c.jdkTakes(), jdk.startsWith("TAKEN"), "the JDK's provider:" + report);
        assertEquals(c.oursTakes(), ours.startsWith("TAKEN"), "ours:" + report);
        if (!c.oursTakes()) assertTrue(ours.contains("Exception: "), "a refusal says why:" + report);
    }

    /** The verdict line of one provider in a JVM of its own, under -Xcheck:jni. */
    private static String verdict(String which, Path file) throws Exception {
        SoftTokens.Run run = TestToken.runJvm(List.of("-Xcheck:jni", "-Dostrel.module.dir=" + Path.of(TestToken.library()).getParent()),
                VerdictProbe.class, which, file.toString());
        String text = run.output();
        assertFalse(text.contains("WARNING in native method") || text.contains("FATAL ERROR"), which + ": " + text);
        String verdict = null;
        // The JVM's own warnings (a module that sets a signal handler under -Xcheck:jni) may share
        // the verdict's line, as both streams are read as one.
        for (String line : text.split("\n")) {
            int at = Math.max(line.indexOf("TAKEN "), line.indexOf("REFUSED "));
            if (at >= 0) verdict = line.substring(at);
        }
        assertEquals(0, run.exit(), which + ": " + text);
        if (verdict == null) throw new AssertionError(which + " printed no verdict: " + text);
        return verdict;
    }
}
