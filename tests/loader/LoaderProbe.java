/** Touches the host classes, so that the bridge is loaded, and says what happened. */
public final class LoaderProbe {
    private LoaderProbe() {}

    public static void main(String[] args) {
        try {
            Class.forName("com.ostrel.pkcs11.nat.NativePKCS11");
            System.out.println("loaded");
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused: " + e.getMessage());
        } catch (ClassNotFoundException e) {
            System.out.println("no host classes: " + e);
        }
    }
}
