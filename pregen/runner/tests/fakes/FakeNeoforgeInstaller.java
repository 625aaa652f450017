// Stands in for the NeoForge installer in tests: "--installServer <root>"
// writes the launch-argument files of the version named by its own jar file
// (neoforge-<version>-installer.jar). A version holding "fails" prints twelve
// lines (and one more, empty, when it also holds "blankend") with a line on
// standard error, and exits 1; one holding "nowrite" exits 0 without
// writing, one holding "hangs" never ends. The launch-argument files start the fake
// server from a copy of this jar beside them.
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

public final class FakeNeoforgeInstaller {
  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installServer")) {
      System.err.println("usage: --installServer <folder>");
      System.exit(2);
    }
    Path ownJar = Path.of(FakeNeoforgeInstaller.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    String name = ownJar.getFileName().toString();
    if (!name.startsWith("neoforge-") || !name.endsWith("-installer.jar")) {
      System.err.println("installer jar name does not carry a version: " + name);
      System.exit(2);
    }
    String version = name.substring("neoforge-".length(), name.length() - "-installer.jar".length());
    Path root = Path.of(args[1]);
    System.out.println("NeoForge installer " + version);
    System.out.println("Installing server into " + root.toAbsolutePath());
    if (version.contains("fails")) {
      for (int line = 3; line <= 12; line++) System.out.println("installer step " + line + " failed");
      if (version.contains("blankend")) System.out.println();
      System.err.println("installer error stream");
      System.exit(1);
    }
    if (version.contains("hangs")) {
      Thread.sleep(Long.MAX_VALUE);
    }
    if (version.contains("nowrite")) {
      System.out.println("Nothing to do");
      System.exit(0);
    }
    String folder = "libraries/net/neoforged/neoforge/" + version;
    Path target = root.resolve(folder);
    Files.createDirectories(target);
    Files.copy(ownJar, target.resolve("fake-neoforge-server.jar"), StandardCopyOption.REPLACE_EXISTING);
    // Relative to the server folder, the working folder of every server start.
    String arguments = "-cp " + folder + "/fake-neoforge-server.jar FakeNeoforgeServer\n";
    Files.writeString(target.resolve("unix_args.txt"), arguments, StandardCharsets.UTF_8);
    Files.writeString(target.resolve("win_args.txt"), arguments, StandardCharsets.UTF_8);
    System.out.println("The server installed successfully");
  }
}
