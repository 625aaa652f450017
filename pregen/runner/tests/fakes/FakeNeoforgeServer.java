// Stands in for a NeoForge dedicated server with the companion pregen mod in
// tests. Arguments as the runner gives them: nogui, --universe <folder>,
// --world <name>; working folder the server folder.
//
// It exits when eula.txt holds no accepted line, refuses jars in mods whose
// name holds "client" (a "Mod file:" line with the path on standard error,
// later a line with "invalid dist DEDICATED_SERVER", exit 1), holds the
// world's session.lock, prints "Done (", then works through
// config/veyra_pregen/job.json: one chunk per `chunkMillis`, status.json
// replaced atomically and a "[VEYRA-PREGEN]" line per chunk, pause, resume
// and cancel from control.json (for the job's id), "completed" at the end,
// and stays up until "stop" arrives on standard input; the end of standard
// input does not stop it.
//
// fake-server.properties in the server folder sets:
//   mode=normal | crash-report-only (refusals only in a crash report) |
//        early-exit | hang (silent, never ends) | flood
//   floodBytes=<n>   (flood: n bytes on each stream before loading)
//   chunkMillis=<n>  (pace of the job, 50 by default)
//   refuseOneAtATime=true  (only the first client jar is refused per boot)
// Every start appends a line to fake-server-starts.txt, so tests count boots.
import java.io.BufferedOutputStream;
import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.Reader;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.stream.Stream;

public final class FakeNeoforgeServer {
  private static final Path ROOT = Path.of("").toAbsolutePath();
  private static volatile boolean stopRequested = false;

  public static void main(String[] args) throws Exception {
    Properties settings = new Properties();
    Path settingsFile = ROOT.resolve("fake-server.properties");
    if (Files.isRegularFile(settingsFile)) {
      try (Reader in = Files.newBufferedReader(settingsFile)) {
        settings.load(in);
      }
    }
    Files.writeString(ROOT.resolve("fake-server-starts.txt"), "start\n", StandardCharsets.UTF_8,
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);
    String mode = settings.getProperty("mode", "normal").trim();
    long chunkMillis = Long.parseLong(settings.getProperty("chunkMillis", "50").trim());
    long floodBytes = Long.parseLong(settings.getProperty("floodBytes", "0").trim());

    String universe = ".";
    String worldName = "world";
    for (int i = 0; i < args.length; i++) {
      if (args[i].equals("--universe") && i + 1 < args.length) universe = args[++i];
      else if (args[i].equals("--world") && i + 1 < args.length) worldName = args[++i];
    }

    switch (mode) {
      case "hang" -> Thread.sleep(Long.MAX_VALUE);
      case "early-exit" -> {
        System.out.println("[main/INFO] Loading NeoForge");
        System.err.println("[main/ERROR] Something else went wrong");
        System.exit(1);
      }
      case "normal", "crash-report-only", "flood" -> {
      }
      default -> {
        System.err.println("unknown fake server mode: " + mode);
        System.exit(2);
      }
    }

    if (!eulaAccepted()) {
      System.out.println("[main/INFO] You need to agree to the EULA in order to run the server. Go to eula.txt for more info.");
      System.exit(0);
    }
    System.out.println("[main/INFO] Loading properties");
    readServerProperties();
    if (mode.equals("flood")) flood(floodBytes);

    List<Path> clientJars = clientJars();
    if (Boolean.parseBoolean(settings.getProperty("refuseOneAtATime", "false").trim()) && clientJars.size() > 1) {
      clientJars = clientJars.subList(0, 1);
    }
    if (!clientJars.isEmpty()) {
      refuse(clientJars, mode.equals("crash-report-only"));
      System.exit(1);
    }

    Path world = Path.of(universe).resolve(worldName);
    Files.createDirectories(world);
    FileChannel lockChannel = FileChannel.open(world.resolve("session.lock"), StandardOpenOption.CREATE, StandardOpenOption.WRITE);
    FileLock lock = lockChannel.tryLock();
    if (lock == null) {
      System.err.println("[main/ERROR] Failed to start the minecraft server");
      System.err.println("session.lock: already locked (possibly by other Minecraft instance?)");
      System.exit(1);
    }
    lockChannel.write(ByteBuffer.wrap("\u2603".getBytes(StandardCharsets.UTF_8)), 0);
    System.out.println("[Server thread/INFO] Preparing level \"" + worldName + "\"");
    System.out.println("[Server thread/INFO] Done (0.042s)! For help, type \"help\"");

    Thread console = new Thread(FakeNeoforgeServer::readConsole, "console");
    console.setDaemon(true);
    console.start();

    new Pregen(chunkMillis).run();

    System.out.println("[Server thread/INFO] Stopping the server");
    System.out.println("[Server thread/INFO] Saving chunks for level 'ServerLevel[" + worldName + "]'/minecraft:overworld");
    System.out.println("[Server thread/INFO] All dimensions are saved");
    lock.release();
    lockChannel.close();
    System.exit(0);
  }

  private static boolean eulaAccepted() throws IOException {
    Path eula = ROOT.resolve("eula.txt");
    if (!Files.isRegularFile(eula)) return false;
    for (String line : Files.readAllLines(eula, StandardCharsets.UTF_8)) {
      if (line.trim().toLowerCase(Locale.ROOT).equals("eula=true")) return true;
    }
    return false;
  }

  // Every line a comment, blank or key=value (server-ip=127.0.0.1 among them).
  private static void readServerProperties() throws IOException {
    Path file = ROOT.resolve("server.properties");
    if (!Files.isRegularFile(file)) return;
    for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
      String trimmed = line.trim();
      if (trimmed.isEmpty() || trimmed.startsWith("#")) continue;
      if (!trimmed.contains("=")) {
        System.err.println("[main/ERROR] Malformed server.properties line: " + line);
        System.exit(1);
      }
    }
  }

  private static void flood(long bytes) throws InterruptedException {
    Thread out = new Thread(() -> floodStream(new FileOutputStream(FileDescriptor.out), bytes, "out"));
    Thread err = new Thread(() -> floodStream(new FileOutputStream(FileDescriptor.err), bytes, "err"));
    out.start();
    err.start();
    out.join();
    err.join();
  }

  private static void floodStream(OutputStream stream, long bytes, String name) {
    byte[] line = ("[flood/DEBUG] " + name + " " + "x".repeat(100) + "\n").getBytes(StandardCharsets.UTF_8);
    try {
      OutputStream out = new BufferedOutputStream(stream, 1 << 16);
      long left = bytes;
      while (left > 0) {
        int count = (int) Math.min(left, line.length);
        out.write(line, line.length - count, count);
        left -= count;
      }
      out.flush();
    } catch (IOException e) {
      // The reader is gone; nothing to flood into.
    }
  }

  private static List<Path> clientJars() throws IOException {
    Path mods = ROOT.resolve("mods");
    if (!Files.isDirectory(mods)) return List.of();
    try (Stream<Path> entries = Files.list(mods)) {
      return entries
          .filter(Files::isRegularFile)
          .filter(p -> p.getFileName().toString().endsWith(".jar"))
          .filter(p -> p.getFileName().toString().contains("client"))
          .sorted()
          .toList();
    }
  }

  private static void refuse(List<Path> jars, boolean onlyInCrashReport) throws IOException {
    List<String> report = new ArrayList<>();
    report.add("---- Minecraft Crash Report ----");
    report.add("Description: Mod loading error has occurred");
    for (Path jar : jars) {
      report.add("Mod file: " + jar.toAbsolutePath());
      report.add("Failure message: Mod " + jar.getFileName() + " has failed to load correctly");
      report.add("Exception message: java.lang.RuntimeException: Attempted to load class net/minecraft/client/Minecraft for invalid dist DEDICATED_SERVER");
    }
    if (onlyInCrashReport) {
      Path folder = ROOT.resolve("crash-reports");
      Files.createDirectories(folder);
      Path file = folder.resolve("crash-" + System.currentTimeMillis() + "-fml.txt");
      Files.write(file, report, StandardCharsets.UTF_8);
      System.out.println("[main/FATAL] Crash report saved to: " + file);
      return;
    }
    // Each jar's path, then (later) the reason it was refused.
    PrintStream err = System.err;
    for (Path jar : jars) {
      err.println("Mod file: " + jar.toAbsolutePath());
      err.println("[main/ERROR] Mod " + jar.getFileName() + " has failed to load correctly");
      err.println("[main/ERROR] Attempted to load class net/minecraft/client/Minecraft for invalid dist DEDICATED_SERVER");
    }
  }

  private static void readConsole() {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    try {
      String line;
      while ((line = in.readLine()) != null) {
        if (line.trim().equals("stop")) {
          stopRequested = true;
          return;
        }
        System.out.println("[Server thread/INFO] Unknown or incomplete command: " + line);
      }
    } catch (IOException e) {
      // A closed console is no reason to stop.
    }
  }

  // The companion mod: the job, its control file, its status and lines.
  private static final class Pregen {
    private final long chunkMillis;
    private final Path folder = ROOT.resolve("config").resolve("veyra_pregen");
    private final long started = System.currentTimeMillis();
    private String jobId = null;
    private List<long[]> chunks = List.of();
    private long workers = 1;
    private int generated = 0;
    private String state = "idle";
    private byte[] controlSeen = null;
    private long lastStatusAt = 0;
    private long tick = 0;

    Pregen(long chunkMillis) {
      this.chunkMillis = Math.max(1, chunkMillis);
    }

    void run() throws Exception {
      readJob();
      // A control file left by an earlier run is not a new request.
      controlSeen = readControlBytes();
      if (jobId != null) {
        state = "running";
        System.out.println("[VEYRA-PREGEN] started chunks=0/" + chunks.size() + " percent=0");
      } else {
        System.out.println("[VEYRA-PREGEN] idle");
      }
      writeStatus();
      while (!stopRequested) {
        ++tick;
        followControl();
        if (state.equals("running") && generated < chunks.size()) {
          Thread.sleep(chunkMillis);
          long[] chunk = chunks.get(generated);
          ++generated;
          if (generated == chunks.size()) state = "completed";
          writeStatus();
          System.out.println(progressLine(state.equals("completed") ? "completed" : "running", chunk));
        } else {
          Thread.sleep(Math.min(chunkMillis, 20));
          if (System.currentTimeMillis() - lastStatusAt >= 1000) writeStatus();
        }
      }
    }

    private void readJob() throws IOException {
      Path file = folder.resolve("job.json");
      if (!Files.isRegularFile(file)) return;
      Object parsed = new Json(Files.readString(file, StandardCharsets.UTF_8)).value();
      if (!(parsed instanceof Map<?, ?> job)) return;
      if (job.get("jobId") instanceof String id) jobId = id;
      List<long[]> list = new ArrayList<>();
      if (job.get("chunks") instanceof List<?> items) {
        for (Object item : items) {
          if (item instanceof Map<?, ?> c && c.get("x") instanceof Double x && c.get("z") instanceof Double z) {
            list.add(new long[] {x.longValue(), z.longValue()});
          }
        }
      }
      chunks = list;
      if (job.get("resourceLimits") instanceof Map<?, ?> limits && limits.get("maxWorkers") instanceof Double w) {
        workers = w.longValue();
      }
    }

    private byte[] readControlBytes() {
      try {
        return Files.readAllBytes(folder.resolve("control.json"));
      } catch (IOException e) {
        return null;
      }
    }

    private void followControl() throws IOException {
      byte[] bytes = readControlBytes();
      if (bytes == null || Arrays.equals(bytes, controlSeen)) return;
      controlSeen = bytes;
      Object parsed;
      try {
        parsed = new Json(new String(bytes, StandardCharsets.UTF_8)).value();
      } catch (IllegalArgumentException e) {
        System.out.println("[VEYRA-PREGEN] control-ignored reason=unreadable");
        return;
      }
      if (!(parsed instanceof Map<?, ?> control) || !(control.get("command") instanceof String command)) return;
      if (jobId == null || !jobId.equals(control.get("jobId"))) {
        System.out.println("[VEYRA-PREGEN] control-ignored reason=other-job");
        return;
      }
      boolean finished = state.equals("completed") || state.equals("cancelled");
      switch (command) {
        case "pause" -> {
          if (!finished) state = "paused";
        }
        case "resume" -> {
          if (!finished) state = "running";
        }
        case "cancel" -> {
          if (!finished) state = "cancelled";
        }
        default -> {
        }
      }
      // The status first: a reader of the line finds it up to date.
      writeStatus();
      System.out.println(progressLine(command.toLowerCase(Locale.ROOT), null));
    }

    private String progressLine(String word, long[] chunk) {
      int total = chunks.size();
      long percent = total == 0 ? 0 : (100L * generated) / total;
      double elapsed = Math.max(1, System.currentTimeMillis() - started) / 1000.0;
      String line = String.format(Locale.ROOT, "[VEYRA-PREGEN] %s chunks=%d/%d percent=%d cps=%.2f eta=%d",
          word, generated, total, percent, generated / elapsed, etaSeconds());
      if (chunk != null) line += " chunk=" + chunk[0] + "," + chunk[1] + " region=" + (chunk[0] >> 5) + "," + (chunk[1] >> 5);
      return line;
    }

    private long etaSeconds() {
      return (chunks.size() - generated) * chunkMillis / 1000;
    }

    private void writeStatus() throws IOException {
      long now = System.currentTimeMillis();
      lastStatusAt = now;
      int total = chunks.size();
      Runtime runtime = Runtime.getRuntime();
      Map<String, Object> status = new LinkedHashMap<>();
      status.put("jobId", jobId);
      status.put("state", state);
      status.put("percent", total == 0 ? 0.0 : Math.round(1000.0 * generated / total) / 10.0);
      status.put("generated", generated);
      status.put("total", total);
      status.put("chunksPerSecond", 1000.0 / chunkMillis);
      status.put("etaSeconds", etaSeconds());
      status.put("elapsedMillis", now - started);
      status.put("failed", 0);
      status.put("interrupted", 0);
      status.put("heartbeatAtEpochMillis", now);
      status.put("pending", total - generated);
      status.put("inFlight", state.equals("running") && generated < total ? 1 : 0);
      status.put("lastTick", tick);
      status.put("configuredWorkers", workers);
      status.put("heapUsedMiB", (runtime.totalMemory() - runtime.freeMemory()) >> 20);
      status.put("heapMaxMiB", runtime.maxMemory() >> 20);
      status.put("freeDiskMiB", ROOT.toFile().getUsableSpace() >> 20);
      status.put("availableProcessors", runtime.availableProcessors());
      Files.createDirectories(folder);
      Path temporary = folder.resolve("status.json.tmp");
      Files.writeString(temporary, Json.write(status), StandardCharsets.UTF_8);
      Files.move(temporary, folder.resolve("status.json"), StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    }
  }

  // Just enough JSON: objects (LinkedHashMap), arrays (List), strings,
  // numbers (Double), booleans and null.
  private static final class Json {
    private final String text;
    private int at = 0;

    Json(String text) {
      this.text = text;
    }

    Object value() {
      Object v = parse();
      skipSpace();
      if (at != text.length()) throw new IllegalArgumentException("trailing text");
      return v;
    }

    private void skipSpace() {
      while (at < text.length() && Character.isWhitespace(text.charAt(at))) at++;
    }

    private Object parse() {
      skipSpace();
      if (at >= text.length()) throw new IllegalArgumentException("end of text");
      char c = text.charAt(at);
      if (c == '{') {
        at++;
        Map<String, Object> map = new LinkedHashMap<>();
        skipSpace();
        if (peek('}')) return map;
        do {
          skipSpace();
          String key = (String) parse();
          skipSpace();
          expect(':');
          map.put(key, parse());
          skipSpace();
        } while (take(','));
        expect('}');
        return map;
      }
      if (c == '[') {
        at++;
        List<Object> list = new ArrayList<>();
        skipSpace();
        if (peek(']')) return list;
        do {
          list.add(parse());
          skipSpace();
        } while (take(','));
        expect(']');
        return list;
      }
      if (c == '"') return string();
      if (text.startsWith("true", at)) {
        at += 4;
        return Boolean.TRUE;
      }
      if (text.startsWith("false", at)) {
        at += 5;
        return Boolean.FALSE;
      }
      if (text.startsWith("null", at)) {
        at += 4;
        return null;
      }
      int start = at;
      while (at < text.length() && "+-0123456789.eE".indexOf(text.charAt(at)) >= 0) at++;
      if (start == at) throw new IllegalArgumentException("unexpected " + c);
      return Double.parseDouble(text.substring(start, at));
    }

    private String string() {
      expect('"');
      StringBuilder out = new StringBuilder();
      while (at < text.length() && text.charAt(at) != '"') {
        char c = text.charAt(at++);
        if (c != '\\') {
          out.append(c);
          continue;
        }
        char e = text.charAt(at++);
        switch (e) {
          case 'n' -> out.append('\n');
          case 't' -> out.append('\t');
          case 'r' -> out.append('\r');
          case 'b' -> out.append('\b');
          case 'f' -> out.append('\f');
          case 'u' -> {
            out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
            at += 4;
          }
          default -> out.append(e);
        }
      }
      expect('"');
      return out.toString();
    }

    private boolean peek(char c) {
      if (at < text.length() && text.charAt(at) == c) {
        at++;
        return true;
      }
      return false;
    }

    private boolean take(char c) {
      return peek(c);
    }

    private void expect(char c) {
      if (!peek(c)) throw new IllegalArgumentException("expected " + c);
    }

    static String write(Map<String, Object> map) {
      StringBuilder out = new StringBuilder("{\n");
      int left = map.size();
      for (Map.Entry<String, Object> entry : map.entrySet()) {
        out.append("  ").append(quote(entry.getKey())).append(": ");
        Object v = entry.getValue();
        out.append(v == null ? "null" : v instanceof String s ? quote(s) : v.toString());
        out.append(--left > 0 ? ",\n" : "\n");
      }
      return out.append("}").toString();
    }

    private static String quote(String s) {
      StringBuilder out = new StringBuilder("\"");
      for (char c : s.toCharArray()) {
        if (c == '"' || c == '\\') out.append('\\').append(c);
        else if (c < 0x20) out.append(String.format("\\u%04x", (int) c));
        else out.append(c);
      }
      return out.append('"').toString();
    }
  }
}
