#!/usr/bin/python3
# A member who uses the keyboard only and hears the windows through a screen reader: the real
# client on a private X server, driven by keys (xdotool), read back through AT-SPI as a screen
# reader reads it. Run by tests/x11/on_x.sh tests/atspi/on_atspi.sh.
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

VELK = os.environ["VELK"]
VELKADM = os.environ["VELKADM"]
WAIT = 20  # seconds for anything the client does in its own time

checks = {"passed": 0, "failed": 0}


def check(what, ok, detail=""):
    if ok:
        checks["passed"] += 1
        print("PASS  " + what)
    else:
        checks["failed"] += 1
        print("FAIL  " + what + ("  (" + str(detail) + ")" if detail != "" else ""))
    return ok


def wait_for(fn, timeout=WAIT):
    end = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except Exception:  # an object that went away while it was read
            value = None
        if value or time.monotonic() > end:
            return value
        time.sleep(0.2)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "150", *names], check=True)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "80", text], check=True)


def velkadm(*arguments, stdin=""):
    subprocess.run([VELKADM, *arguments], input=stdin.encode(), check=True, stdout=subprocess.DEVNULL)


# ---- The screen reader's view ----


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def descendants(node, depth=0):
    """What is shown under a node, depth first; hidden panels and rows are skipped."""
    for child in node:
        if child is None or not showing(child):
            continue
        yield child
        if depth < 12:
            yield from descendants(child, depth + 1)


def find(node, role=None, name=None):
    for n in descendants(node):
        if (role is None or n.getRoleName() == role) and (name is None or n.name == name):
            return n
    return None


def window(app, name):
    for w in app:
        if w is not None and w.name == name and showing(w):
            return w
    return None


def focused(app):
    for w in app:
        if w is None or not showing(w):
            continue
        for n in descendants(w):
            if n.getState().contains(pyatspi.STATE_FOCUSED):
                return n
    return None


def focused_name(app, role=None):
    f = focused(app)
    if f is None or (role is not None and f.getRoleName() != role):
        return None
    return f.name


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def tab_to(app, name, key="Tab", tries=60, role=None):
    """Presses Tab until the screen reader announces the control of that name (and role)."""
    for _ in range(tries):
        if focused_name(app, role) == name:
            return True
        keys(key)
        time.sleep(0.1)
    return focused_name(app, role) == name


def activate(pid, title):
    out = subprocess.run(["xdotool", "search", "--sync", "--pid", str(pid), "--name", title],
                         capture_output=True, text=True, timeout=WAIT).stdout.split()
    if out:
        subprocess.run(["xdotool", "windowactivate", "--sync", out[-1]], timeout=WAIT)


class Client:
    def __init__(self, member_keys, password):
        self.process = subprocess.Popen([VELK])
        self.app = wait_for(lambda: application(self.process.pid))
        self.login = wait_for(lambda: window(self.app, "登录窗口"))
        activate(self.process.pid, "登录窗口")
        self.member_keys = member_keys
        self.password = password

    def log_in(self, reminder=False):
        keys(*self.member_keys, "Return")
        type_text(self.password)
        keys("Return")
        if reminder:
            box = wait_for(lambda: window(self.app, "提示"))
            check("the initial password's reminder is spoken", box is not None)
            keys("Return")
        self.main = wait_for(lambda: window(self.app, "内部公文交换系统"))
        return self.main is not None

    def box(self, title):
        return wait_for(lambda: window(self.app, title))

    def exit_by_keys(self):
        # The menu key opens the tray's menu on the window; "退出" is its one command.
        before = len(self.windows())
        keys("Menu")
        # The menu pops up as a window of its own, which the screen reader meets by its focus.
        check("the menu key opens the tray's menu", wait_for(lambda: len(self.windows()) > before))
        keys("Return")
        try:
            self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            pass
        check("退出 from the keyboard ends the program", self.process.poll() == 0, self.process.poll())

    def windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "."],
                              capture_output=True, text=True, timeout=WAIT).stdout.split()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def table_of(main):
    return wait_for(lambda: find(main, "table"))


def main():
    work = tempfile.mkdtemp(prefix="velk-atspi-")
    # Settings and runtime folders of this run's own, as a fresh member's account has them.
    for variable, name in (("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime")):
        os.environ[variable] = os.path.join(work, name)
        os.makedirs(os.environ[variable], mode=0o700)
    os.environ["LC_ALL"] = "C.UTF-8"
    folder = os.path.join(work, "documents")
    velkadm("settings", "--server", "sqlite:" + work, "--login", "demo", stdin="\n")
    velkadm("setup")
    velkadm("member", "add", "张三", stdin="1\n")
    velkadm("member", "add", "李四", stdin="secret\n")
    velkadm("folder", folder)
    # The desktop's opener, as the member's desktop would start it: here it writes down the file.
    opener_dir = os.path.join(work, "bin")
    os.makedirs(opener_dir)
    opened = os.path.join(work, "opened")
    with open(os.path.join(opener_dir, "xdg-open"), "w") as f:
        f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + opened + '"\n')
    os.chmod(os.path.join(opener_dir, "xdg-open"), 0o755)
    os.environ["PATH"] = opener_dir + ":" + os.environ["PATH"]
    document = os.path.join(work, "note.txt")
    with open(document, "w") as f:
        f.write("official\n")

    # ---- 张三 logs in and sends a document by keys ----
    sender = Client(["Down", "Down"], "1")
    try:
        login = sender.login
        check("login window: the name list is spoken 用户名", find(login, "combo box", "用户名") is not None)
        check("login window: the password box is spoken 密码", find(login, "password text", "密码") is not None)
        check("张三 logs in by keys", sender.log_in(reminder=True))
        main_window = sender.main
        keys("alt")
        keys("Return")  # the first command of the bar: 发送公文
        recipient = wait_for(lambda: find(main_window, "combo box", "收件人"))
        check("send panel: the recipient list is spoken 收件人", recipient is not None)
        check("send panel: the file box is spoken 添加文件", find(main_window, "text", "添加文件") is not None)
        note = find(main_window, "text", "留言")
        check("send panel: the note box is spoken 留言", note is not None)
        check("Tab reaches the recipient list", tab_to(sender.app, "收件人"))
        keys("Down")  # 李四, the one other member
        check("Tab reaches 选择", tab_to(sender.app, "选择"))
        keys("space")
        dialog = wait_for(lambda: next((w for w in sender.app if w is not None and showing(w)
                                        and w.getRoleName() == "dialog"), None))
        check("选择 opens the file dialog", dialog is not None)
        time.sleep(0.5)
        type_text(document)
        keys("Return")
        check("the chosen file shows in 添加文件",
              wait_for(lambda: text_of(find(main_window, "text", "添加文件")) == document),
              text_of(find(main_window, "text", "添加文件")))
        check("Tab reaches the note box", tab_to(sender.app, "留言"))
        type_text("qingyue")
        keys("Tab")
        check("Tab leaves the note box for 发送", wait_for(lambda: focused_name(sender.app) == "发送"),
              focused_name(sender.app))
        check("Tab typed no tab into the note", text_of(note) == "qingyue", repr(text_of(note)))
        keys("space")
        done = sender.box("提示")
        check("the send is reported", done is not None and find(done, "label", "发送成功 ！ ") is not None)
        keys("Return")
        sender.exit_by_keys()
    finally:
        sender.kill()

    # ---- 李四 opens it from the inbox, reads the note and deletes it, by keys ----
    recipient = Client(["Down", "Down", "Down"], "secret")
    try:
        check("李四 logs in by keys", recipient.log_in())
        announcement = recipient.box("内部velk系统")
        check("the announcement is spoken",
              announcement is not None and find(announcement, "label", "你有 1条新消息 ！ ") is not None)
        keys("Return")
        main_window = recipient.main
        table = table_of(main_window)
        check("the inbox is a table", table is not None)
        t = table.queryTable()
        headings = [t.getColumnDescription(c) for c in range(t.nColumns)]
        check("the table's columns carry the header's headings",
              headings == ["选中", "流程号", "公文类型", "文件标题", "发件人", "缓急", "发件日期", "已读", "留言"],
              headings)
        check("the inbox has one row", t.nRows == 1, t.nRows)
        title = t.getAccessibleAt(0, 3).name
        check("the row box is spoken by the document's title", t.getAccessibleAt(0, 0).name == title, title)
        check("the read icon says 未读", t.getAccessibleAt(0, 7).name == "未读", t.getAccessibleAt(0, 7).name)
        check("Tab reaches the row's box, spoken by the title",
              tab_to(recipient.app, title, role="check box"))
        check("Tab reaches the title", tab_to(recipient.app, title, role="table cell"))
        keys("Return")
        check("Enter on the title opens the document",
              wait_for(lambda: os.path.exists(opened) and open(opened).read().strip().endswith(title)))
        check("the opened document's icon says 已读",
              wait_for(lambda: table_of(main_window).queryTable().getAccessibleAt(0, 7).name == "已读"))
        check("Tab reaches the note marker", tab_to(recipient.app, "有"))
        keys("Return")
        note_box = recipient.box("留言")
        check("Enter on the marker reads the note", note_box is not None and
              find(note_box, "label", "qingyue") is not None)
        keys("Return")
        check("Shift+Tab goes back to the title", tab_to(recipient.app, title, key="shift+Tab", role="table cell"))
        keys("Delete")
        check("Delete on the row deletes the document",
              wait_for(lambda: table_of(main_window).queryTable().nRows == 0))
        check("the count says so", find(main_window, "label", "共 0 条消息 第1页，共0页") is not None)
        recipient.exit_by_keys()
    finally:
        recipient.kill()

    # ---- The administrator leaves the grid by Tab and puts it away by a key ----
    admin = Client(["Down"], "123")
    try:
        check("the administrator logs in by keys", admin.log_in())
        keys("alt")
        keys("Down")  # opens 设置
        keys("Down", "Down", "Down", "Down", "Return")  # 类型清单
        grid = wait_for(lambda: focused(admin.app) if focused(admin.app).getRoleName() == "table" else None)
        check("the type list takes the focus", grid is not None)
        keys("Tab")
        check("Tab leaves the grid", wait_for(lambda: focused(admin.app).getRoleName() != "table"))
        keys("shift+Tab")
        check("Shift+Tab comes back to it", wait_for(lambda: focused(admin.app).getRoleName() == "table"))
        keys("Escape")
        check("Escape puts the grid away", wait_for(lambda: find(admin.main, "table") is None))
    finally:
        admin.kill()

    print("%d passed, %d failed" % (checks["passed"], checks["failed"]))
    return 0 if checks["failed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
