package com.ostrel.pkcs11.testing;

import com.ostrel.pkcs11.nat.NativePKCS11Session;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import org.junit.jupiter.api.extension.AfterAllCallback;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * A static {@code NativePKCS11Session} field that its class opens for all of
 * its tests (in a {@code @BeforeAll} method) and that is closed once they have
 * run, after the class's own {@code @AfterAll} methods: the user logged out
 * first where {@code logout = true}. A field still null is left alone.
 */
@Target(ElementType.FIELD)
@Retention(RetentionPolicy.RUNTIME)
@ExtendWith(ClosedAfterAll.Closer.class)
public @interface ClosedAfterAll {
    /**
     * Whether the user is logged out before the session is closed.
     *
     * @return true to log out first
     */
    boolean logout() default false;

    /** Closes the sessions of a class's annotated fields. */
    final class Closer implements AfterAllCallback {
        /** Made by JUnit. */
        public Closer() {}

        @Override
        public void afterAll(ExtensionContext context) throws Exception {
            for (Field field : context.getRequiredTestClass().getDeclaredFields()) {
                ClosedAfterAll mark = field.getAnnotation(ClosedAfterAll.class);
                if (mark == null) continue;
                if (!Modifier.isStatic(field.getModifiers()) || field.getType() != NativePKCS11Session.class) {
                    throw new IllegalStateException("@ClosedAfterAll needs a static NativePKCS11Session field: " + field);
                }
                field.setAccessible(true);
                NativePKCS11Session session = (NativePKCS11Session) field.get(null);
                if (session == null) continue;
                if (mark.logout()) session.logout();
                session.close();
                field.set(null, null);
            }
        }
    }
}
