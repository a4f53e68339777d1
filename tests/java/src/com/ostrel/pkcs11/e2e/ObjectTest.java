package com.ostrel.pkcs11.e2e;

import static com.ostrel.pkcs11.PKCS11Constants.*;
import static com.ostrel.pkcs11.e2e.Check.ascii;
import static com.ostrel.pkcs11.testing.Raised.assertCode;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.ostrel.pkcs11.nat.NativePKCS11Object;
import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** Creating, finding, copying, sizing and destroying objects. */
class ObjectTest {
    @ClassSession
    private static NativePKCS11Session session;

    private static NativePKCS11Object dataObject(NativePKCS11Session in, String label, boolean token)
            throws Exception {
        Template t = Template.of()
                .with(CKA_CLASS, CKO_DATA)
                .with(CKA_TOKEN, token)
                .with(CKA_PRIVATE, false)
                .with(CKA_LABEL, label)
                .with(CKA_APPLICATION, "ostrel tests")
                .with(CKA_VALUE, ascii("payload of " + label));
        return in.createObject(t.types(), t.values());
    }

    /** The handles of every object that matches the template, found one at a time. */
    private static List<Integer> find(NativePKCS11Session in, Template t) throws Exception {
        List<Integer> found = new ArrayList<>();
        in.findObjectsInit(t.types(), t.values());
        for (NativePKCS11Object o = in.findObject(); o != null; o = in.findObject()) {
            assertSame(in, o.getSession());
            found.add(o.getObjectID());
        }
        in.findObjectsFinal();
        return found;
    }

    @Test
    void aCreatedObjectIsFoundByItsAttributes() throws Exception {
        NativePKCS11Object first = dataObject(session, "find me", false);
        NativePKCS11Object second = dataObject(session, "find me", false);
        dataObject(session, "not me", false);
        assertSame(session, first.getSession());

        assertEquals(List.of(first.getObjectID(), second.getObjectID()),
                find(session, Template.of().with(CKA_CLASS, CKO_DATA).with(CKA_LABEL, "find me")));
        assertEquals(List.of(), find(session, Template.of().with(CKA_LABEL, "nobody has this label")));
        // A type of -1 and a null value are left out of the template.
        Template sparse = Template.of().with(-1, "ignored").with(CKA_LABEL, "find me").with(CKA_VALUE, null);
        assertEquals(2, find(session, sparse).size());
        // The empty template finds everything the session sees, these among them.
        List<Integer> all = find(session, Template.of());
        assertTrue(all.containsAll(List.of(first.getObjectID(), second.getObjectID())));
    }

    @Test
    void searchesFollowTheModulesOrderOfCalls() throws Exception {
        assertCode(CKR_OPERATION_NOT_INITIALIZED, session::findObject);
        assertCode(CKR_OPERATION_NOT_INITIALIZED, session::findObjectsFinal);
        session.findObjectsInit(null, null);
        assertCode(CKR_OPERATION_ACTIVE, () -> session.findObjectsInit(null, null));
        session.findObjectsFinal();
    }

    @Test
    void aTokenObjectIsSeenFromEverySessionUntilDestroyed() throws Exception {
        NativePKCS11Object stored = dataObject(session, "on the token", true);
        NativePKCS11Session other = SoftToken.userSession();
        try {
            Template byLabel = Template.of().with(CKA_LABEL, "on the token");
            assertEquals(List.of(stored.getObjectID()), find(other, byLabel));
            stored.destroy();
            assertEquals(List.of(), find(other, byLabel));
            assertCode(CKR_OBJECT_HANDLE_INVALID, stored::size);
            assertCode(CKR_OBJECT_HANDLE_INVALID, stored::destroy);
        } finally {
            other.close();
        }
        // A session object goes with its session.
        NativePKCS11Session shortLived = SoftToken.userSession();
        NativePKCS11Object sessionObject = dataObject(shortLived, "short-lived", false);
        shortLived.close();
        NativePKCS11Object seenFromHere = new NativePKCS11Object(session, sessionObject.getObjectID());
        assertCode(CKR_OBJECT_HANDLE_INVALID, seenFromHere::size);
    }

    @Test
    void aCopyIsANewObjectWithTheTemplateApplied() throws Exception {
        NativePKCS11Object original = dataObject(session, "original", false);
        NativePKCS11Object copy = original.copy(new int[] {CKA_LABEL}, new Object[] {"copy"});
        assertNotEquals(original.getObjectID(), copy.getObjectID());
        assertSame(session, copy.getSession());
        assertEquals("copy", copy.getStringAttributeValue(CKA_LABEL));
        assertEquals("original", original.getStringAttributeValue(CKA_LABEL));
        assertArrayEquals(original.getByteArrayAttributeValue(CKA_VALUE), copy.getByteArrayAttributeValue(CKA_VALUE));

        NativePKCS11Object plain = original.copy(new int[0], new Object[0]);
        assertEquals("original", plain.getStringAttributeValue(CKA_LABEL));
        // The empty template (NULL, 0) of null arrays: SoftHSM wants a template, if an empty one.
        assertCode(CKR_ARGUMENTS_BAD, () -> original.copy(null, null));
        assertCode(CKR_ATTRIBUTE_READ_ONLY, () -> original.copy(new int[] {CKA_CLASS}, new Object[] {CKO_SECRET_KEY}));
    }

    @Test
    void objectSizeIsNotReported() throws Exception {
        // SoftHSM answers CK_UNAVAILABLE_INFORMATION, which reads as -1.
        assertEquals(-1, dataObject(session, "sized", false).size());
        assertEquals(-1, Keys.des3Key(session, true, false).size());
    }

    @Test
    void templatesAreCheckedOnCreation() {
        // The empty template (NULL, 0): SoftHSM answers ARGUMENTS_BAD.
        assertCode(CKR_ARGUMENTS_BAD, () -> session.createObject(null, null));
        assertCode(CKR_TEMPLATE_INCOMPLETE,
                () -> session.createObject(new int[] {CKA_LABEL}, new Object[] {"no class"}));
        assertCode(CKR_TEMPLATE_INCONSISTENT,
                () -> session.createObject(new int[] {CKA_CLASS, CKA_LABEL}, new Object[] {CKO_DATA}));
    }
}
