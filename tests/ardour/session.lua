-- Drives one step of the Ardour session test inside ardour7-lua (dummy backend), for the
-- VST 3 build or, with KELVO_FORMAT=LV2 in the environment, the LV2 build.
--
--   ardour7-lua -- session.lua scan
--       Ardour's discovery must list "Kelvo Swivet" by "Quillfen" in the format under test.
--   ardour7-lua -- session.lua create DIR NAME RATE SECONDS ANGLE
--       new session with one stereo track "Rot": test tones, then Kelvo Swivet at ANGLE;
--       the track's outputs connected to the master bus; a range marker "kelvo-range" over
--       the first SECONDS (turned into the session range afterwards, in the XML, because
--       Lua cannot create one); saved.
--   ardour7-lua -- session.lua set DIR NAME ANGLE
--       re-open, check the track's connection to the master bus, set the Angle, save.
--   ardour7-lua -- session.lua check DIR NAME ANGLE
--       re-open (nothing saved), check the connection and report the Angle the host reads
--       from the plug-in.
--
-- The last line is "KELVO-STEP-OK <mode>" on success; a failed check prints
-- "KELVO-CHECK-FAIL <why>" and exits 3; a script error exits 2.

io.stdout:setvbuf ("no")

local TRACK = "Rot"
local PLUGIN = "Kelvo Swivet"
local TONES = "Kelvo Test Tones"
local FORMAT = os.getenv ("KELVO_FORMAT") or "VST3"
local PLUGIN_TYPE = ({ VST3 = ARDOUR.PluginType.VST3, LV2 = ARDOUR.PluginType.LV2 })[FORMAT]

local function fail (why)
	print ("KELVO-CHECK-FAIL " .. why)
	io.stdout:flush ()
	os.exit (3)
end

local function start_engine (rate)
	AudioEngine:set_backend ("None (Dummy)", "", "")
	AudioEngine:set_device_name ("Silence")
	AudioEngine:set_sample_rate (rate)
	AudioEngine:set_buffer_size (256)
	if AudioEngine:start (false) ~= 0 then
		error ("the dummy audio engine did not start")
	end
end

-- The rotator on the track, and its index among the track's processors.
local function find_rotator (route)
	local i = 0
	local tones_at = nil
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then break end
		local name = proc:display_name ()
		if name == TONES then tones_at = i end
		if name == PLUGIN then
			if tones_at == nil then fail ("the test tones are not before the plug-in") end
			return proc
		end
		i = i + 1
	end
	fail ("no " .. PLUGIN .. " on track " .. TRACK)
end

local function check_angle (proc, want, when)
	local got = ARDOUR.LuaAPI.get_processor_param (proc, 0)
	print (string.format ("angle %s: %.6f (want %s)", when, got, want))
	if math.abs (got - want) > 1e-3 then
		fail (string.format ("Angle %s is %.6f, want %s", when, got, want))
	end
end

-- Output port i of the track feeds master input i (wrapping around a master bus with
-- fewer inputs), as Ardour's own auto-connection does.
local function master_port_for (i)
	local inputs = Session:master_out ():input ()
	local n = inputs:n_ports ():n_audio ()
	if n == 0 then fail ("the master bus has no audio inputs") end
	return inputs:nth (i % n):name ()
end

-- NOTE: Ardour 7.3 connects a new track's outputs to the master bus later, on its
-- auto-connect thread. A session saved before that happened stays unconnected for good
-- and every export of it is silent, so the track is connected here, before any save.
local function connect_to_master (route)
	local outputs = route:output ()
	for i = 0, outputs:n_ports ():n_audio () - 1 do
		local port = outputs:nth (i)
		local other = master_port_for (i)
		if not port:connected_to (other) and port:connect (other) ~= 0 then
			fail (string.format ("could not connect %s to %s", port:name (), other))
		end
	end
end

-- Every audio output of the track must feed the master bus, or the export is silence.
local function check_master_connection (route, when)
	local outputs = route:output ()
	local n = outputs:n_ports ():n_audio ()
	if n == 0 then fail ("track " .. TRACK .. " has no audio outputs") end
	local links = {}
	for i = 0, n - 1 do
		local port = outputs:nth (i)
		local other = master_port_for (i)
		if not port:connected_to (other) then
			fail (string.format ("track %s is not connected to the master bus %s: %s does not feed %s",
				TRACK, when, port:name (), other))
		end
		links[#links + 1] = port:name () .. " -> " .. other
	end
	print (string.format ("connection %s: %s", when, table.concat (links, ", ")))
end

local function check_range ()
	local range = Session:locations ():session_range_location ()
	if range == nil then fail ("the session has no session range") end
	local len = range:_end ():samples () - range:start ():samples ()
	print (string.format ("session range: %d samples", len))
	if len <= 0 then fail ("the session range is empty") end
end

local function scan (rate)
	start_engine (rate)
	local found = false
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == PLUGIN and p.type == PLUGIN_TYPE then
			print (string.format ("%s plugin: %s by %s, %s", FORMAT, p.name, p.creator, p.unique_id))
			if p.creator ~= "Quillfen" then fail ("creator is " .. p.creator .. ", want Quillfen") end
			found = true
		end
	end
	if not found then fail ("Ardour's " .. FORMAT .. " discovery does not list " .. PLUGIN) end
end

local function create (dir, name, rate, seconds, angle)
	start_engine (rate)
	if create_session (dir, name, rate) == nil then error ("create_session failed") end
	local tracks = Session:new_audio_track (2, 2, nil, 1, TRACK,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:size () ~= 1 then error ("no track") end
	local route = tracks:front ()
	connect_to_master (route)
	-- Audio time, so that nothing about the plug-in is kept in musical time.
	local rot = ARDOUR.LuaAPI.new_plugin_with_time_domain (Session, PLUGIN, PLUGIN_TYPE,
		Temporal.TimeDomain.AudioTime, "")
	if rot:isnil () then fail ("Ardour could not create the " .. FORMAT .. " " .. PLUGIN .. " (not scanned?)") end
	if route:add_processor_by_index (rot, 0, nil, true) ~= 0 then fail ("could not add " .. PLUGIN) end
	local tones = ARDOUR.LuaAPI.new_luaproc (Session, TONES)
	if tones:isnil () then error ("could not create the test tones (script not installed?)") end
	if route:add_processor_by_index (tones, 0, nil, true) ~= 0 then error ("could not add the test tones") end
	rot = find_rotator (route)
	check_angle (rot, 0, "before setting")
	ARDOUR.LuaAPI.set_processor_param (rot, 0, angle)
	check_angle (rot, angle, "after setting")
	local range = Session:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t (math.floor (seconds * rate)))
	range:set_name ("kelvo-range")
	check_master_connection (route, "before saving")
	Session:save_state ("", false, false, false, false, false)
end

local function set (dir, name, angle)
	if load_session (dir, name) == nil then error ("load_session failed") end
	check_range ()
	local route = Session:route_by_name (TRACK)
	if route:isnil () then fail ("no track " .. TRACK .. " in the re-opened session") end
	check_master_connection (route, "after re-opening")
	local rot = find_rotator (route)
	ARDOUR.LuaAPI.set_processor_param (rot, 0, angle)
	check_angle (rot, angle, "after setting")
	Session:save_state ("", false, false, false, false, false)
end

local function check (dir, name, angle)
	if load_session (dir, name) == nil then error ("load_session failed") end
	check_range ()
	local route = Session:route_by_name (TRACK)
	if route:isnil () then fail ("no track " .. TRACK .. " in the re-opened session") end
	check_master_connection (route, "after re-opening")
	check_angle (find_rotator (route), angle, "after re-opening")
end

local mode = arg[1]
local ok, err = pcall (function ()
	if PLUGIN_TYPE == nil then
		error ("KELVO_FORMAT is " .. FORMAT .. ", want VST3 or LV2")
	elseif mode == "scan" then
		scan (48000)
	elseif mode == "create" then
		create (arg[2], arg[3], tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6]))
	elseif mode == "set" then
		set (arg[2], arg[3], tonumber (arg[4]))
	elseif mode == "check" then
		check (arg[2], arg[3], tonumber (arg[4]))
	else
		error ("unknown mode " .. tostring (mode))
	end
end)
if not ok then
	print ("KELVO-SCRIPT-ERROR " .. tostring (err))
	io.stdout:flush ()
	os.exit (2)
end
-- No Lua reference to a session object may survive close_session.
collectgarbage ()
if Session ~= nil then close_session () end
print ("KELVO-STEP-OK " .. mode)
io.stdout:flush ()
-- The tool's own shutdown is not reliable; leave now.
os.exit (0)
