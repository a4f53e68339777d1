package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.PKCS11Info;
import com.ostrel.pkcs11.PKCS11SlotInfo;
import com.ostrel.pkcs11.PKCS11TokenInfo;
import com.ostrel.pkcs11.PKCS11URI;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** PKCS #11 URIs read, written and matched: the RFC's examples, ill-formed URIs, and PINs. */
class UriTest {
    /** A well-formed URI and some of its decoded attributes ("name=value"; id as hex). */
    record Valid(String text, String... attributes) {}

    private static final Valid[] VALID = {
        // The RFC's examples (one slot description made up).
        new Valid("pkcs11:"),
        new Valid("pkcs11:object=my-pubkey;type=public", "object=my-pubkey", "type=public"),
        new Valid("pkcs11:object=my-key;type=private?pin-source=file:/etc/token", "pin-source=file:/etc/token"),
        new Valid("pkcs11:token=The%20Software%20PKCS%2311%20Softtoken;manufacturer=Snake%20Oil,%20Inc.;"
                + "model=1.0;object=my-certificate;type=cert;id=%69%95%3E%5C%F4%BD%EC%91;serial="
                + "?pin-source=file:/etc/token_pin",
                "token=The Software PKCS#11 Softtoken", "manufacturer=Snake Oil, Inc.", "model=1.0",
                "id=69953e5cf4bdec91", "serial="),
        new Valid("pkcs11:object=my-sign-key;type=private?module-name=mypkcs11", "module-name=mypkcs11"),
        new Valid("pkcs11:object=my-sign-key;type=private?module-path=/mnt/libmypkcs11.so.1",
                "module-path=/mnt/libmypkcs11.so.1"),
        new Valid("pkcs11:token=Software%20PKCS%2311%20softtoken;manufacturer=Snake%20Oil,%20Inc.?pin-value=the-pin",
                "pin-value=the-pin"),
        new Valid("pkcs11:slot-description=Soft%20Slot", "slot-description=Soft Slot"),
        new Valid("pkcs11:library-manufacturer=Snake%20Oil,%20Inc.;library-description=Soft%20Token%20Library;"
                + "library-version=1.23", "library-description=Soft Token Library", "library-version=1.23"),
        new Valid("pkcs11:token=My%20token%25%20created%20by%20Joe;library-version=3;id=%01%02%03%Ba%dd%Ca%fe%04%05%06",
                "token=My token% created by Joe", "id=010203baddcafe040506"),
        new Valid("pkcs11:token=A%20name%20with%20a%20substring%20%25%3B;object=my-certificate;type=cert",
                "token=A name with a substring %;"),
        new Valid("pkcs11:token=Name%20with%20a%20small%20A%20with%20acute:%20%C3%A1;object=my-certificate;type=cert",
                "token=Name with a small A with acute: \u00e1"),
        new Valid("pkcs11:token=my-token;object=my-certificate;type=cert;vendor-aaa=value-a"
                + "?pin-source=file:/etc/token_pin&vendor-bbb=value-b", "vendor-aaa=value-a", "vendor-bbb=value-b"),
        // What each component allows as it is, and what else the grammar takes.
        new Valid("pkcs11:slot-id=2147483648;object=a&b=c", "slot-id=2147483648", "object=a&b=c"),
        new Valid("pkcs11:?module-path=/usr/lib/a.so&x-where=a/b?c|d", "module-path=/usr/lib/a.so", "x-where=a/b?c|d"),
        new Valid("PKCS11:type=secret-key;object=", "type=secret-key", "object="),
        new Valid("pkcs11:type=data?x-a=1&x-a=2", "type=data", "x-a=1"),
    };

    @Test
    void everyWellFormedUriReadsAndWritesBackToTheSameUri() {
        for (Valid row : VALID) {
            PKCS11URI uri = PKCS11URI.parse(row.text());
            for (String expected : row.attributes()) {
                int eq = expected.indexOf('=');
                String name = expected.substring(0, eq);
                String value = expected.substring(eq + 1);
                String actual;
                if (name.equals("id")) actual = java.util.HexFormat.of().formatHex(uri.id());
                else if (name.startsWith("x-") || name.startsWith("vendor-")) {
                    actual = new String(uri.vendorAttribute(name), StandardCharsets.UTF_8);
                } else actual = uri.get(name);
                assertEquals(value, actual, row.text() + ": " + name);
            }
            String written = uri.format();
            assertEquals(uri, PKCS11URI.parse(written), row.text() + " written as " + written);
            assertEquals(written, PKCS11URI.parse(written).format(), "writing is stable: " + written);
            assertTrue(written.startsWith("pkcs11:"), written);
        }
    }

    /** An ill-formed URI, the position the message must name, and a word of its reason. */
    record Invalid(String text, int position, String reason) {}

    private static final Invalid[] INVALID = {
        new Invalid("pkcs12:token=a", 0, "pkcs11:"),
        new Invalid("token=a", 0, "pkcs11:"),
        new Invalid("pkcs11:token", 7, "without \"=\""),
        new Invalid("pkcs11:=a", 7, "without a name"),
        new Invalid("pkcs11:to ken=a", 9, "attribute name"),
        new Invalid("pkcs11:token=a;;object=b", 15, "empty attribute"),
        new Invalid("pkcs11:token=a;", 15, "empty attribute"),
        new Invalid("pkcs11:token=a;token=b", 15, "given twice"),
        new Invalid("pkcs11:token=a%2", 14, "two hex digits"),
        new Invalid("pkcs11:token=a%G0", 14, "two hex digits"),
        new Invalid("pkcs11:token=a b", 14, "a space"),
        new Invalid("pkcs11:token=a/b", 14, "%2F"),
        new Invalid("pkcs11:token=a#b", 14, "%23"),
        new Invalid("pkcs11:token=\u00e1", 13, "UTF-8 bytes"),
        new Invalid("pkcs11:token=%C3", 13, "not UTF-8"),
        new Invalid("pkcs11:type=key", 12, "public, private, cert"),
        new Invalid("pkcs11:slot-id=0x1", 15, "decimal"),
        new Invalid("pkcs11:slot-id=18446744073709551616", 15, "64 bits"),
        new Invalid("pkcs11:library-version=1.2.3", 23, "MAJOR.MINOR"),
        new Invalid("pkcs11:library-version=256", 23, "0 to 255"),
        new Invalid("pkcs11:module-path=/x", 7, "query"),
        new Invalid("pkcs11:?token=a", 8, "path"),
        new Invalid("pkcs11:?pin-source=file:/a&pin-value=b", 7, "both"),
        new Invalid("pkcs11:?pin-value=a&pin-value=b", 20, "given twice"),
        new Invalid("pkcs11:?x-a=1&&x-b=2", 14, "empty attribute"),
    };

    @Test
    void everyIllFormedUriIsRefusedAtItsPosition() {
        for (Invalid row : INVALID) {
            PKCS11URI.SyntaxException e = assertThrows(PKCS11URI.SyntaxException.class, () -> PKCS11URI.parse(row.text()),
                    row.text());
            assertEquals(row.position(), e.getIndex(), row.text() + ": " + e.getMessage());
            assertTrue(e.getMessage().contains("at position " + row.position()), e.getMessage());
            assertTrue(e.getMessage().contains(row.reason()), row.text() + ": " + e.getMessage());
        }
    }

    private static final PKCS11TokenInfo TOKEN = new PKCS11TokenInfo("signing; card/100%", "Maker", "Model 1",
            "0123456789abcdef", 0x40D, 0, 0, 0, 0, 255, 4, -1, -1, -1, -1, 0x0206, 0x0206, null);

    @Test
    void aUriMadeFromATokenAndObjectReadsBackAndMatchesThem() {
        byte[] id = {0, 1, (byte) 0xFF, ';', '%'};
        PKCS11URI uri = PKCS11URI.forObject(TOKEN, CKO_PRIVATE_KEY, "signer \u00e1?/", id);
        String text = uri.format();
        assertEquals("pkcs11:token=signing%3B%20card%2F100%25;manufacturer=Maker;serial=0123456789abcdef;"
                + "model=Model%201;object=signer%20%C3%A1%3F%2F;type=private;id=%00%01%FF%3B%25", text);
        PKCS11URI back = PKCS11URI.parse(text);
        assertEquals(uri, back);
        assertTrue(back.matchesToken(TOKEN));
        assertTrue(back.matchesObject(CKO_PRIVATE_KEY, "signer \u00e1?/", id));
        assertFalse(back.matchesObject(CKO_PUBLIC_KEY, "signer \u00e1?/", id));
    }

    /** A URI and whether it matches the module, slot 0x1 and token above, and an object. */
    record Match(String uri, boolean module, boolean slot, boolean token, boolean object) {}

    private static final Match[] MATCHES = {
        new Match("pkcs11:", true, true, true, true),
        new Match("pkcs11:library-manufacturer=SoftHSM;library-version=2.6", true, true, true, true),
        new Match("pkcs11:library-version=2", false, true, true, true),
        new Match("pkcs11:slot-id=1;slot-description=Slot%201", true, true, true, true),
        new Match("pkcs11:slot-id=4294967297", true, false, true, true),
        new Match("pkcs11:slot-manufacturer=Other", true, false, true, true),
        new Match("pkcs11:token=signing%3B%20card%2F100%25;model=Model%201", true, true, true, true),
        new Match("pkcs11:token=signing", true, true, false, true),
        new Match("pkcs11:serial=", true, true, false, true),
        new Match("pkcs11:object=signer;type=private", true, true, true, true),
        new Match("pkcs11:object=signer;type=cert", true, true, true, false),
        new Match("pkcs11:id=%0A%0B", true, true, true, true),
        new Match("pkcs11:id=", true, true, true, false),
        new Match("pkcs11:object=", true, true, true, false),
        // What a vendor attribute of the path asks cannot be checked: nothing matches it.
        new Match("pkcs11:token=signing%3B%20card%2F100%25;x-kind=any", false, false, false, false),
        // The query says how to reach things, not which: it changes no match.
        new Match("pkcs11:object=signer?module-name=other&x-any=1", true, true, true, true),
    };

    @Test
    void eachAttributeNarrowsTheModuleSlotTokenOrObjectItNames() {
        PKCS11Info module = new PKCS11Info(0x0228, "SoftHSM", 0, "Implementation of PKCS11", 0x0206);
        PKCS11SlotInfo slot = new PKCS11SlotInfo("Slot 1", "Maker", 1, 0x0100, 0x0100);
        for (Match row : MATCHES) {
            PKCS11URI uri = PKCS11URI.parse(row.uri());
            assertEquals(row.module(), uri.matchesModule(module), row.uri() + ": module");
            assertEquals(row.slot(), uri.matchesSlot(1, slot), row.uri() + ": slot");
            assertEquals(row.token(), uri.matchesToken(TOKEN), row.uri() + ": token");
            assertEquals(row.object(), uri.matchesObject(CKO_PRIVATE_KEY, "signer", new byte[] {10, 11}),
                    row.uri() + ": object");
        }
    }

    @Test
    void aPinValueIsNeverShownByToString() throws IOException {
        PKCS11URI uri = PKCS11URI.parse("pkcs11:token=t?pin-value=12%2534&x-a=b");
        assertEquals("pkcs11:token=t?pin-value=(hidden)&x-a=b", uri.toString());
        assertEquals("pkcs11:token=t?pin-value=12%2534&x-a=b", uri.format());
        assertArrayEquals("12%34".toCharArray(), uri.pin());
        assertNull(PKCS11URI.parse("pkcs11:token=t").pin());
    }

    /** A PIN file: its mode, its contents, the source as written (%s is its path), and the PIN or the refusal. */
    record PinFile(String mode, String contents, String source, String pin, String refusal) {}

    @Test
    void aPinSourceIsReadFromAPrivateFileOnly(@TempDir Path folder) throws IOException {
        PinFile[] rows = {
            new PinFile("rw-------", "1234\n", "file:%s", "1234", null),
            new PinFile("rw-r-----", "12 34\r\n", "file://%s", "12 34", null),
            new PinFile("r--------", "\u00e1bc", "%s", "\u00e1bc", null),
            new PinFile("rw-r--r--", "1234\n", "file:%s", null, "every user"),
            new PinFile("rw-----w-", "1234\n", "file:%s", null, "every user"),
            new PinFile("rw-------", "1234", "file://host%s", null, "another host"),
            new PinFile("rw-------", "1234", "http://host%s", null, "only files"),
        };
        List<String> failures = new ArrayList<>();
        int n = 0;
        for (PinFile row : rows) {
            Path file = folder.resolve("pin" + n++);
            Files.write(file, row.contents().getBytes(StandardCharsets.UTF_8));
            Files.setPosixFilePermissions(file, PosixFilePermissions.fromString(row.mode()));
            String source = String.format(row.source(), file).replace(" ", "%20");
            PKCS11URI uri = PKCS11URI.parse("pkcs11:token=t?pin-source=" + source);
            try {
                char[] pin = uri.pin();
                if (row.pin() == null || !row.pin().equals(new String(pin))) failures.add(source + ": read a PIN");
            } catch (IOException e) {
                if (row.refusal() == null || !e.getMessage().contains(row.refusal())) {
                    failures.add(source + ": " + e.getMessage());
                }
            }
        }
        assertEquals(List.of(), failures);
    }
}
